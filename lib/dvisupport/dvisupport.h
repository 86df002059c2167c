// Umbrella header: the whole public interface of the DVI support library.
#ifndef DVISUPPORT_DVISUPPORT_H
#define DVISUPPORT_DVISUPPORT_H

#include "conv.h"
#include "dvistate.h"
#include "font_subr.h"
#include "magfactor.h"

#endif
