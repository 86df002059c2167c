// Specials that real programs wrote: a TeX engine (tests/data/sdecode/specials.dvi, see the data
// README) and groff -Tdvi at test time. A small DVI walk hands every xxx command to
// DecodeSpecial straight from the file, so a decoder that reads one byte too many or too few
// derails the walk.
#include "dvisupport/sdecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "childproc.h"
#include "dvisupport/dviclass.h"
#include "dvisupport/error.h"
#include "dvisupport/fio.h"

namespace {

std::vector<std::string> Log;
FILE *Stream;

void Call(const char *name, const std::string &args)
{
	Log.push_back(std::string(name) + "(" + args + ")");
}

void HNone(const char *n)
{
	Call(n, "");
}
void HS(const char *n, const char *w)
{
	Call(n, w);
}
void HD(const char *n, int32_t a)
{
	Call(n, std::to_string(a));
}
void HDD(const char *n, int32_t a, int32_t b)
{
	Call(n, std::to_string(a) + "," + std::to_string(b));
}
void HDDDDFF(const char *n, int32_t a, int32_t b, int32_t c, int32_t d, double e, double f)
{
	char buf[200];
	std::snprintf(
		buf, sizeof buf, "%ld,%ld,%ld,%ld,%g,%g", long(a), long(b), long(c), long(d), e, f);
	Call(n, buf);
}
void HList(const char *n, int count, const int32_t *v)
{
	long sum = 0;
	for (int i = 0; i < count; i++)
		sum += v[i];
	Call(n, std::to_string(count) + " values, sum " + std::to_string(sum));
}
void HRest(const char *n, int32_t len, const char *text, int32_t unread)
{
	std::string s(text, static_cast<size_t>(len));
	s.resize(s.size() + static_cast<size_t>(unread));
	EXPECT_EQ(std::fread(s.data() + len, 1, static_cast<size_t>(unread), Stream), size_t(unread));
	Call(n, s);
}

// Device commands of the kinds these writers emit: tpic drawing (pn, pa, fp, ar), color stacks,
// PostScript, papersize (with '=' as white space), a raw-SVG command.
const SpecialKeyword Table[] = {
	{"ar", SDA_DDDDFF, HDDDDFF},
	{"color", SDA_REST, HRest},
	{"dl", SDA_DLIST, HList},
	{"dvisvgm:raw", SDA_REST, HRest},
	{"em:", SDA_S, HS},
	{"fp", SDA_NONE, HNone},
	{"pa", SDA_DD, HDD},
	{"papersize", SDA_S, HS},
	{"pn", SDA_D, HD},
	{"ps:", SDA_REST, HRest},
};

void Trap(int status, const char *text)
{
	std::string t(text);
	if (!t.empty() && t.back() == '\n')
		t.pop_back();
	Log.push_back("W:" + t);
	if (status != 0)
		throw std::runtime_error(t);
}

// Walk a DVI file front to back, decoding every special; stops at post.
std::vector<std::string> DecodeFile(const std::string &path)
{
	Log.clear();
	FILE *f = std::fopen(path.c_str(), "rb");
	EXPECT_NE(f, nullptr) << path;
	if (f == nullptr)
		return Log;
	Stream = f;
	InstallErrorTrap(Trap);
	SetSpecialChars("\b\t\n\f\r =", nullptr);
	for (;;) {
		int c = ReadU8(f);
		int32_t op = ReadDVIOperand(f, DVI_OpLen(c));
		switch (DVI_DT(c)) {
		case OC_PRE: // pre i[1] num[4] den[4] mag[4] k[1] x[k]
			std::fseek(f, 13, SEEK_CUR);
			std::fseek(f, ReadU8(f), SEEK_CUR);
			break;
		case OC_BOP: // bop c0[4]..c9[4] p[4]
			std::fseek(f, 44, SEEK_CUR);
			break;
		case OC_SETRULE:
		case OC_PUTRULE: // a[4] b[4]
			std::fseek(f, 8, SEEK_CUR);
			break;
		case OC_FNTDEF: { // fnt_defN k c[4] s[4] d[4] a[1] l[1] n[a+l]
			std::fseek(f, 12, SEEK_CUR);
			int a = ReadU8(f);
			std::fseek(f, a + ReadU8(f), SEEK_CUR);
			break;
		}
		case OC_XXX: // xxxN k x[k]
			DecodeSpecial(f, op, Table, sizeof Table / sizeof Table[0]);
			break;
		case OC_POST:
			InstallErrorTrap(nullptr);
			SetSpecialChars(nullptr, nullptr);
			std::fclose(f);
			return Log;
		default:
			break; // the operand was all there was
		}
	}
}

std::string Extra(const char *kw)
{
	return std::string("W:Warning: extra arguments to \\special `") + kw + "' ignored";
}

TEST(RealSpecials, TeXEngine)
{
	const std::string pp = "papersize(46.21387pt,28.85274pt)", gray = "color(push gray 0)",
					  pop = "color(pop)";
	const std::vector<std::string> expect = {
		// The standalone class and the color package write these themselves.
		pp,
		"W:Warning: unrecognised \\special keyword `ps::%%HiResBoundingBox:' ignored",
		"papersize(614.295pt,794.96999pt)",
		pp,
		gray,
		pop,
		gray,
		gray,
		gray,
		// From the source.
		"papersize(210mm,297mm)",
		"color(push rgb 1 0 0)",
		pop,
		"ps:(1 0 0 setrgbcolor)",
		"pn(8)",
		"pa(0,0)",
		"pa(1000,500)",
		"fp()",
		"ar(0,0,250,250,0,6.28319)",
		"em:(quoted word)",
		"pn(3)",
		"fp()",
		Extra("fp"),
		"W:bad decimal argument to \\special `pa': `x'",
		"W:(this part of the \\special will be ignored)",
		"W:missing decimal argument for \\special `pa'",
		// A 1267-byte special: "dl" and 600 numbers, then " ; fp". The stop after a blank does not
		// end the part, so fp is read as a list value.
		"W:bad decimal argument to \\special `dl': `fp'",
		"W:(this part of the \\special will be ignored)",
		// TikZ through its SVG driver.
		"dvisvgm:raw(<svg beginpicture><g stroke-miterlimit=\"10\" "
		"transform=\"translate({?x},{?y}) scale(1,-1)\">)",
		"dvisvgm:raw(<g stroke=\"#000\" fill=\"#000\">{?nl} )",
		"dvisvgm:raw(<g stroke-width=\"0.4\">{?nl} )",
		"dvisvgm:raw(<path d=\" )",
		"dvisvgm:raw(M 0.0 0.0 L 28.45274 28.45274  )",
		"dvisvgm:raw(\" fill=\"none\"/>{?nl} )",
		"dvisvgm:raw(</g>{?nl} )",
		"dvisvgm:raw(</g>{?nl} )",
		"dvisvgm:raw(</g></svg endpicture>)",
		pop,
		pop,
		gray,
		pop,
		gray,
		pop,
		gray,
		pop,
	};
	EXPECT_EQ(DecodeFile(DVI_TEST_DATA "/sdecode/specials.dvi"), expect);
}

TEST(RealSpecials, Groff)
{
	const std::string source = ".sp\n"
							   "\\m[red]red text\\m[]\n"
							   "\\D'l 1i 0'\n"
							   "\\D'c 0.5i'\n"
							   "\\D'p 1i 0 0 1i'\n"
							   "\\X'ps: gsave 1 0 0 setrgbcolor'\n"
							   "\\X'em: \"quoted word\" `\"x'\n"
							   "\\X'pa 1 2 3'\n";
	dvitest::ChildResult r = dvitest::RunCommand({"groff", "-Tdvi"}, source);
	if (r.status == 127)
		GTEST_SKIP() << "groff is not installed";
	ASSERT_EQ(r.status, 0) << r.err;
	dvitest::TempDir dir;
	dvitest::WriteFileBytes(dir.file("g.dvi"), r.out);
	const std::vector<std::string> expect = {
		"papersize(8.268in,11.693in)",
		"color(rgb 1 0 0)",
		"pn(6)",
		"pa(0,0)",
		"pa(1000,0)",
		"fp()",
		"ar(0,0,250,250,0,6.28319)",
		"pa(0,0)",
		"pa(1000,0)",
		"pa(1000,1000)",
		"pa(0,0)",
		"fp()",
		"ps:(gsave 1 0 0 setrgbcolor)",
		"em:(quoted word)",
		Extra("em:"),
		"pa(1,2)",
		Extra("pa"),
		"color(gray 0)",
	};
	EXPECT_EQ(DecodeFile(dir.file("g.dvi")), expect);
}

} // namespace
