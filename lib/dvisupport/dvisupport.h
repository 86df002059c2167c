// Umbrella header: the whole public interface of the DVI support library.
#ifndef DVISUPPORT_DVISUPPORT_H
#define DVISUPPORT_DVISUPPORT_H

#include "conv.h"
#include "dviclass.h"
#include "dvistate.h"
#include "error.h"
#include "fio.h"
#include "font_subr.h"
#include "gripes0.h"
#include "magfactor.h"
#include "rotate.h"
#include "scaletfm.h"
#include "search.h"
#include "tfm.h"
#include "tfmfont.h"

#endif
