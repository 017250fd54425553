/* The kernel's declarations of its built-in console fonts, as
   include/linux/font.h has them, for compiling a font written by
   gliffen-dump --format c --c-style linux outside the kernel. */
#ifndef _VIDEO_FONT_H
#define _VIDEO_FONT_H

struct font_desc {
	int idx;
	const char *name;
	unsigned int width, height;
	unsigned int charcount;
	const void *data;
	int pref;
};

#define REFCOUNT(fd)	(((int *)(fd))[-1])
#define FNTSIZE(fd)	(((int *)(fd))[-2])
#define FNTCHARCNT(fd)	(((int *)(fd))[-3])
#define FNTSUM(fd)	(((int *)(fd))[-4])

#define FONT_EXTRA_WORDS 4

struct font_data {
	unsigned int extra[FONT_EXTRA_WORDS];
	const unsigned char data[];
} __attribute__((packed));

#endif
