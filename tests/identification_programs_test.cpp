// Every program on a pTeX file (trailer identification 3, dir commands in its page) and on XDV
// files (identification 5 and 7): the pTeX file is read as its twin without the dir commands
// (identification 2) is, and the XDV files are refused in one line that names the format (and,
// from pagecull, the line of the place it read).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bytes.h"
#include "childproc.h"

using dvitest::ChildResult;
using dvitest::DviWriter;
using dvitest::ReadFileBytes;
using dvitest::RunCommand;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

namespace {

const std::string Build = DVI_BUILD_DIR;

constexpr int32_t Pt = 65536;

// One page: two rules with pTeX's dir (255 b[1]) before, between and after them (dir false:
// none), then the trailer's identification byte post. pre is the preamble's.
std::string Page(int pre, int post, bool dir)
{
	DviWriter w;
	w.pre(25400000, 473628672, 1000, "", pre).bop(3);
	if (dir)
		w.u8(255).u8(1);
	w.set_rule(Pt * 10, Pt * 20).push().down(Pt * 30);
	if (dir)
		w.u8(255).u8(0);
	w.set_rule(Pt * 5, Pt * 40).pop();
	if (dir)
		w.u8(255).u8(1);
	w.eop().post(Pt * 40, Pt * 60).post_post({}, post);
	return w.bytes;
}

// The trailer's identification byte: the last byte before the 223 fill.
int TrailerId(const std::string &dvi)
{
	size_t i = dvi.find_last_not_of('\xdf');
	return i == std::string::npos ? -1 : static_cast<unsigned char>(dvi[i]);
}

struct Program {
	const char *name;
	// The command that reads in, with dir for the files it writes.
	std::function<std::vector<std::string>(const std::string &in, const std::string &dir)> argv;
	// What the run made: its standard output, or the file it wrote.
	std::function<std::string(const ChildResult &r, const std::string &dir)> made;
	bool writesDvi; // made is a DVI file (of the input's identification)
	// pagecull follows every report about its input with the place it read, here the preamble.
	bool placeLine = false;
};

std::string Stdout(const ChildResult &r, const std::string &)
{
	return r.out;
}

const std::vector<Program> &Programs()
{
	static const std::vector<Program> programs = {
		{"pagecull",
			[](const std::string &in, const std::string &dir) {
				return std::vector<std::string>{
					Build + "/dvi/pagecull", "-s", "-i", in, "-o", dir + "/out.dvi", "-"};
			},
			[](const ChildResult &, const std::string &dir) {
				return ReadFileBytes(dir + "/out.dvi");
			},
			true, true},
		{"pageimpose",
			[](const std::string &in, const std::string &dir) {
				return std::vector<std::string>{
					Build + "/dvi/pageimpose", "-s", "-n", "2", "-o", dir + "/out.dvi", in};
			},
			[](const ChildResult &, const std::string &dir) {
				return ReadFileBytes(dir + "/out.dvi");
			},
			true},
		{"dvirender",
			[](const std::string &in, const std::string &dir) {
				return std::vector<std::string>{Build + "/dvi/dvirender", "-s", "-f", "pbm", "-d",
					"72", "-P", "4in,4in", "-o", dir, in};
			},
			[](const ChildResult &, const std::string &dir) {
				return ReadFileBytes(dir + "/page-001.pbm");
			},
			false},
		{"dviinfo",
			[](const std::string &in, const std::string &) {
				return std::vector<std::string>{Build + "/examples/dviinfo", in};
			},
			Stdout, false},
		{"dvibbox",
			[](const std::string &in, const std::string &) {
				return std::vector<std::string>{Build + "/examples/dvibbox", in};
			},
			Stdout, false},
		{"dvitext",
			[](const std::string &in, const std::string &) {
				return std::vector<std::string>{Build + "/examples/dvitext", in};
			},
			Stdout, false},
	};
	return programs;
}

// The pages' boxes of a DVI file, as dvibbox finds them.
std::string Boxes(const std::string &dvi, const TempDir &dir)
{
	std::string path = dir.file("boxes.dvi");
	WriteFileBytes(path, dvi);
	ChildResult r = RunCommand({Build + "/examples/dvibbox", path});
	EXPECT_EQ(r.status, 0) << r.err;
	return r.out;
}

TEST(IdentificationBytes, EveryProgramReadsPTeXFilesAndRefusesXdv)
{
	for (const Program &p : Programs()) {
		SCOPED_TRACE(p.name);
		// The twin of identification 2, in the same place, gives what the pTeX file must give.
		TempDir dir;
		const std::string in = dir.file("in.dvi");
		WriteFileBytes(in, Page(2, 2, false));
		ChildResult twin = RunCommand(p.argv(in, dir.file("")));
		ASSERT_EQ(twin.status, 0) << twin.err;
		const std::string want = p.made(twin, dir.file(""));

		// pTeX writes 2 in the preamble; 3 there is taken by the readers that take 3 at all.
		for (int pre : {2, 3}) {
			if (pre == 3 && p.writesDvi)
				continue; // the copying programs take DVI's preamble only, as they always have
			SCOPED_TRACE("preamble " + std::to_string(pre));
			WriteFileBytes(in, Page(pre, 3, true));
			ChildResult r = RunCommand(p.argv(in, dir.file("")));
			EXPECT_EQ(r.status, 0) << r.err;
			EXPECT_EQ(r.err, "");
			std::string got = p.made(r, dir.file(""));
			if (!p.writesDvi) {
				EXPECT_EQ(got, want);
				continue;
			}
			// The copy keeps the dir commands, so it is pTeX's again, and its pages are the
			// twin's copy's pages.
			EXPECT_EQ(TrailerId(got), 3);
			EXPECT_EQ(TrailerId(want), 2);
			EXPECT_NE(got.find("\xff\x01"), std::string::npos);
			EXPECT_NE(got.find(std::string("\xff\x00", 2)), std::string::npos);
			EXPECT_EQ(Boxes(got, dir), Boxes(want, dir));
		}

		for (int id : {5, 7}) {
			SCOPED_TRACE("XDV " + std::to_string(id));
			TempDir xdvDir;
			std::string xdv = xdvDir.file("in.xdv");
			WriteFileBytes(xdv, Page(id, id, false));
			ChildResult r = RunCommand(p.argv(xdv, xdvDir.file("")));
			EXPECT_EQ(r.status, 1);
			std::string err = r.err;
			if (p.placeLine) {
				const std::string place =
					p.argv(xdv, "")[0] + ": in the preamble of " + xdv + ", at byte offset 0\n";
				size_t at = err.find('\n');
				EXPECT_EQ(err.substr(at + 1), place);
				err.resize(at + 1);
			}
			const std::string line = "an XDV file (XeTeX's extended DVI, identification byte " +
				std::to_string(id) + "), not a DVI file\n";
			ASSERT_GE(err.size(), line.size()) << r.err;
			EXPECT_EQ(err.substr(err.size() - line.size()), line);
			EXPECT_EQ(err.find('\n'), err.size() - 1) << r.err; // one line
			EXPECT_EQ(r.out, "");
		}
	}
}

} // namespace
