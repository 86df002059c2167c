// What the two halves of error reporting share: error.cpp formats and delivers every report,
// error_capture.cpp runs CaptureErrors, which alone throws and catches. Kept apart so that a
// program that never captures (pagecull) links no C++ exception runtime. Not installed.
#ifndef DVISUPPORT_ERROR_CAPTURE_H
#define DVISUPPORT_ERROR_CAPTURE_H

#include "dvisupport/error.h"

// A running CaptureErrors of this thread, innermost first.
struct CaptureFrame {
	CaptureFrame *cf_outer;
	WarningFn cf_warn;
	void *cf_warnuser;
	void (*cf_throw)(); // throws ErrorCapturePending to this capture; never returns
};

// The failure being reported to the innermost capture.
struct CapturedFailure {
	int cf_status;
	char cf_text[ERROR_TEXT_MAX];
};

extern thread_local CaptureFrame *ErrorCaptureTop; // null while this thread captures nothing
extern thread_local CapturedFailure ErrorCapturePending;

#endif
