// Fuzz target: a PK font file loaded, every glyph fetched, rasterised and turned (see
// rasterfont_fuzz.h for the input's form).
#include "dvisupport/font_subr.h"
#include "rasterfont_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	return rasterfuzz::Run(&pk_fonttype, "fuzz_pk", data, size);
}
