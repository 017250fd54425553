// psfucs2
#include "psf.h"
