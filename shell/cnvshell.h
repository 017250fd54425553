// cnvshell.h - the converter's command line, reachable from tests: the
// shell's run as a function, and the pieces of its argument walk.
#ifndef GLIFFEN_CNVSHELL_H
#define GLIFFEN_CNVSHELL_H

// 1 when the text starts like an option ("-" or "/"), else 0.
int isarg(const char *text);

// Splits "name=value" and takes the name as an option; ends the process
// when it is unknown. Memory running out drops the option with a warning.
void handle_option(int double_dash, const char *text);

// One whole run of gliffen: returns the exit status, or ends the process
// itself after help, a rejected option or an output that cannot be opened.
int cnvshell_run(int argc, char **argv);

#endif
