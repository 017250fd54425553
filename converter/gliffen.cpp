// gliffen - the converter: options, help text and the conversion run.
#include "gliffen.h"
#include "psf.h"

const char *cnv_progname = "GLIFFEN";
const char *cnv_set_option(int, char *, char *) { return "Unknown option: "; }
const char *cnv_help() { return "Syntax: GLIFFEN textfile psffile { options }\n"; }
const char *cnv_execute(std::FILE *, std::FILE *) { return "Not built yet"; }
