// DVI reader state. (Variables only so far; the operations follow.)
#include "dvisupport/dvistate.h"

int16_t DVIUserMag;
int16_t DVIMaxDrift;
FILE *DVIInput;
int16_t DVIDpi;
SearchTable *DVIFontTable;
int32_t DVINum, DVIDen, DVIMag;
int32_t DVITallest, DVIWidest;
int32_t DVIPrevPage;
int32_t DVIPageCount;
Conversion DVIConv;
DVIPosition DVIOrigin;
DVIPosition DVIPos;
DVIPosition *DVIStack;
DVIPosition *DVIStackPtr;
int32_t DVIMissingFonts;
