// psfio
#include "psf.h"
