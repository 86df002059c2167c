// Umbrella header: the whole public interface of the DVI support library.
#ifndef DVISUPPORT_DVISUPPORT_H
#define DVISUPPORT_DVISUPPORT_H

#include "conv.h"
#include "dviclass.h"
#include "dvipage.h"
#include "dvistate.h"
#include "error.h"
#include "findpost.h"
#include "fio.h"
#include "font.h"
#include "font_subr.h"
#include "gfclass.h"
#include "gffont.h"
#include "gripes0.h"
#include "gripes1.h"
#include "magfactor.h"
#include "nextopt.h"
#include "pkfont.h"
#include "pxlfont.h"
#include "rotate.h"
#include "rstfont.h"
#include "scaletfm.h"
#include "scanpost.h"
#include "sdecode.h"
#include "search.h"
#include "seek.h"
#include "skip.h"
#include "split.h"
#include "tfm.h"
#include "tfmfont.h"

#endif
