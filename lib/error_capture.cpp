// CaptureErrors: runs a function with this thread's fatal reports turned into a returned status
// and message line. The reports are formatted in error.cpp, which hands a failure here through
// the frame's cf_throw; the throw and the catch stay in this file.
#include "error_capture.h"

#include <cstdio>

namespace {

[[noreturn]] void ThrowPending()
{
	throw CapturedFailure(ErrorCapturePending);
}

} // namespace

int CaptureErrors(void (*fn)(void *arg), void *arg, ErrorReport *er, WarningFn warn, void *warnuser)
{
	// A capture inside another, with no warning function of its own, warns where that one does.
	if (warn == nullptr && ErrorCaptureTop != nullptr) {
		warn = ErrorCaptureTop->cf_warn;
		warnuser = ErrorCaptureTop->cf_warnuser;
	}
	CaptureFrame frame{ErrorCaptureTop, warn, warnuser, ThrowPending};
	ErrorCaptureTop = &frame;
	int status = 0;
	try {
		fn(arg);
		if (er != nullptr) {
			er->er_status = 0;
			er->er_text[0] = '\0';
		}
	} catch (const CapturedFailure &f) {
		status = f.cf_status;
		if (er != nullptr) {
			er->er_status = f.cf_status;
			snprintf(er->er_text, sizeof er->er_text, "%s", f.cf_text);
		}
	} catch (...) {
		ErrorCaptureTop = frame.cf_outer;
		throw;
	}
	ErrorCaptureTop = frame.cf_outer;
	return status;
}
