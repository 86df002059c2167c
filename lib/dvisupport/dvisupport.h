// Umbrella header: the whole public interface of the DVI support library.
#ifndef DVISUPPORT_DVISUPPORT_H
#define DVISUPPORT_DVISUPPORT_H

#include "conv.h"
#include "dvistate.h"
#include "findpost.h"
#include "font_subr.h"
#include "gripes1.h"
#include "magfactor.h"
#include "scanpost.h"
#include "seek.h"
#include "skip.h"

#endif
