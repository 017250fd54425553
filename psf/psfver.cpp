// psfver
#include "psf.h"
