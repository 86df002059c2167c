// EPS figures through Ghostscript.
#include "render/figure.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/page.h"
#include "render/tempfiles.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Numbers a figure special may give: beyond these no page shows the figure.
constexpr double NumberMax = 1e7;

bool Space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\b';
}

const char *SkipSpace(const char *p)
{
	while (*p != '\0' && Space(*p))
		p++;
	return p;
}

// A value: "quoted" or up to white space.
const char *Value(const char *p, std::string *out)
{
	out->clear();
	if (*p == '"') {
		p++;
		while (*p != '\0' && *p != '"')
			out->push_back(*p++);
		if (*p == '"')
			p++;
		return p;
	}
	while (*p != '\0' && !Space(*p))
		out->push_back(*p++);
	return p;
}

double Now()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void CloseFd(int *fd)
{
	if (*fd >= 0)
		close(*fd);
	*fd = -1;
}

// Kills the process now and collects it.
void Kill(FigureRenderer *fr)
{
	if (fr->fr_pid > 0) {
		kill(fr->fr_pid, SIGKILL);
		while (waitpid(fr->fr_pid, nullptr, 0) < 0 && errno == EINTR) {
		}
	}
	fr->fr_pid = -1;
	CloseFd(&fr->fr_in);
	CloseFd(&fr->fr_out);
	CloseFd(&fr->fr_err);
}

// Starts gs: its standard streams on pipes, in a sandbox of its own making (-dSAFER), with its
// memory and the files it may write (none) limited by the system. False with *why when it
// cannot be started; fr_missing when the program is not there.
bool Start(FigureRenderer *fr, bool grey, std::string *why)
{
	int in[2], out[2], err[2], report[2];
	if (pipe(in) != 0)
		return *why = std::strerror(errno), false;
	if (pipe(out) != 0) {
		close(in[0]), close(in[1]);
		return *why = std::strerror(errno), false;
	}
	if (pipe(err) != 0) {
		close(in[0]), close(in[1]), close(out[0]), close(out[1]);
		return *why = std::strerror(errno), false;
	}
	if (pipe2(report, O_CLOEXEC) != 0) {
		close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(err[0]), close(err[1]);
		return *why = std::strerror(errno), false;
	}
	const std::string alpha = grey ? "4" : "1";
	const std::string text = "-dTextAlphaBits=" + alpha, graphics = "-dGraphicsAlphaBits=" + alpha;
	const char *argv[] = {fr->fr_program.c_str(), "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH",
		"-dNOPROMPT", "-dNOINTERPOLATE", "-sBandListStorage=memory", "-sDEVICE=ppmraw",
		"-sOutputFile=-", "-sstdout=%stderr", text.c_str(), graphics.c_str(), "-", nullptr};
	const rlim_t memory = fr->fr_memory > 0 ? static_cast<rlim_t>(fr->fr_memory) : (2ull << 30);
	// The environment, made before the fork: the child allocates nothing (its memory is about
	// to be limited, below what a sanitizer's runtime already holds). -dSAFER lets PostScript
	// write in the temporary directory: gs is given none.
	static const char NoTemp[] = "/nonexistent/dvirender-no-temporary-files";
	std::vector<std::string> env;
	for (char **e = environ; *e != nullptr; e++)
		if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "TEMP=", 5) != 0 &&
			std::strncmp(*e, "TMP=", 4) != 0)
			env.push_back(*e);
	for (const char *v : {"TMPDIR=", "TEMP=", "TMP="})
		env.push_back(std::string(v) + NoTemp);
	std::vector<char *> envp;
	for (std::string &e : env)
		envp.push_back(e.data());
	envp.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		dup2(err[1], 2);
		for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
			close(fd);
		struct rlimit rl = {memory, memory};
		setrlimit(RLIMIT_AS, &rl);
		struct rlimit none = {0, 0};
		setrlimit(RLIMIT_FSIZE, &none); // writing a file is the end of it
		setrlimit(RLIMIT_CORE, &none);
		// Figures are timed by this program; one left running by a program ended mid-figure
		// stops by itself, after an hour of work.
		struct rlimit cpu = {3600, 3600};
		setrlimit(RLIMIT_CPU, &cpu);
		signal(SIGPIPE, SIG_DFL);
		UnblockGuardedSignals(); // the program's threads keep them blocked
		execvpe(argv[0], const_cast<char *const *>(argv), envp.data());
		int e = errno;
		ssize_t n = write(report[1], &e, sizeof e);
		(void)n;
		_exit(127);
	}
	close(in[0]), close(out[1]), close(err[1]), close(report[1]);
	if (pid < 0) {
		int e = errno;
		close(in[1]), close(out[0]), close(err[0]), close(report[0]);
		*why = std::strerror(e);
		return false;
	}
	int e = 0;
	ssize_t n;
	while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
	}
	close(report[0]);
	fr->fr_pid = pid;
	fr->fr_in = in[1];
	fr->fr_out = out[0];
	fr->fr_err = err[0];
	if (n == static_cast<ssize_t>(sizeof e)) {
		Kill(fr);
		fr->fr_missing = true;
		*why = "cannot run Ghostscript (" + fr->fr_program + "): " + std::strerror(e);
		return false;
	}
	fcntl(fr->fr_in, F_SETFL, fcntl(fr->fr_in, F_GETFL) | O_NONBLOCK);
	fcntl(fr->fr_in, F_SETFD, FD_CLOEXEC);
	fcntl(fr->fr_out, F_SETFD, FD_CLOEXEC);
	fcntl(fr->fr_err, F_SETFD, FD_CLOEXEC);
	return true;
}

// A write to a process that has ended must fail, not end this one: SIGPIPE is held back
// around it and a pending one taken away.
ssize_t WriteQuiet(int fd, const char *p, size_t n)
{
	sigset_t pipe, old;
	sigemptyset(&pipe);
	sigaddset(&pipe, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipe, &old);
	ssize_t w = write(fd, p, n);
	int e = errno;
	if (w < 0 && e == EPIPE) {
		struct timespec zero = {0, 0};
		sigtimedwait(&pipe, nullptr, &zero);
	}
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
	errno = e;
	return w;
}

// Whether the bytes are a whole binary PPM header of maximum 255 (its last white space
// character read), with its width and height.
bool PpmHeader(const std::string &h, unsigned long long *w, unsigned long long *ht)
{
	std::vector<std::string> words;
	size_t i = 0;
	while (i < h.size() && words.size() < 4) {
		char c = h[i];
		if (c == '#') {
			size_t nl = h.find('\n', i);
			if (nl == std::string::npos)
				return false;
			i = nl + 1;
		} else if (Space(c)) {
			i++;
		} else {
			size_t j = i;
			while (j < h.size() && !Space(h[j]) && h[j] != '#')
				j++;
			if (j == h.size())
				return false; // the word may go on
			words.push_back(h.substr(i, j - i));
			i = j;
		}
	}
	if (words.size() < 4 || i >= h.size() || !Space(h[i]) || i + 1 != h.size())
		return false;
	if (words[0] != "P6" || words[3] != "255")
		return false;
	char *end;
	*w = std::strtoull(words[1].c_str(), &end, 10);
	if (*end != '\0')
		return false;
	*ht = std::strtoull(words[2].c_str(), &end, 10);
	return *end == '\0';
}

std::string Num(double v)
{
	char buf[64];
	std::snprintf(buf, sizeof buf, "%.10g", v);
	return buf;
}

} // namespace

bool IsFigureSpecial(const char *text)
{
	const char *p = SkipSpace(text);
	return std::strncmp(p, "PSfile=", 7) == 0 || std::strncmp(p, "psfile=", 7) == 0;
}

int ParseFigureSpecial(const char *text, FigureSpecial *fs, std::string *why)
{
	*fs = FigureSpecial{};
	const char *p = SkipSpace(text);
	if (!IsFigureSpecial(p)) {
		*why = "not a figure special";
		return -1;
	}
	p = Value(p + 7, &fs->fs_file);
	if (fs->fs_file.empty()) {
		*why = "no file name";
		return -1;
	}
	bool box[4] = {};
	for (;;) {
		p = SkipSpace(p);
		if (*p == '\0')
			break;
		std::string key;
		while (*p != '\0' && *p != '=' && !Space(*p))
			key.push_back(*p++);
		if (*p != '=') {
			if (key == "clip")
				continue;
			*why = "`" + key + "' without a value";
			return -1;
		}
		std::string value;
		p = Value(p + 1, &value);
		static const struct {
			const char *key;
			double FigureSpecial::*field;
			int box; // index in box[], -1 for none
		} Keys[] = {
			{"llx", &FigureSpecial::fs_llx, 0},
			{"lly", &FigureSpecial::fs_lly, 1},
			{"urx", &FigureSpecial::fs_urx, 2},
			{"ury", &FigureSpecial::fs_ury, 3},
			{"rwi", &FigureSpecial::fs_rwi, -1},
			{"rhi", &FigureSpecial::fs_rhi, -1},
			{"hoffset", &FigureSpecial::fs_hoffset, -1},
			{"voffset", &FigureSpecial::fs_voffset, -1},
			{"hscale", &FigureSpecial::fs_hscale, -1},
			{"vscale", &FigureSpecial::fs_vscale, -1},
			{"hsize", &FigureSpecial::fs_hsize, -1},
			{"vsize", &FigureSpecial::fs_vsize, -1},
			{"angle", &FigureSpecial::fs_angle, -1},
		};
		bool known = false;
		for (const auto &k : Keys) {
			if (key != k.key)
				continue;
			known = true;
			char *end;
			errno = 0;
			double v = std::strtod(value.c_str(), &end);
			if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) {
				*why = "bad number for " + key;
				return -1;
			}
			if (std::fabs(v) > NumberMax) {
				*why = key + " out of range";
				return -1;
			}
			fs->*(k.field) = v;
			if (k.box >= 0)
				box[k.box] = true;
		}
		(void)known; // other keys are for other drivers
	}
	fs->fs_hasbox = box[0] && box[1] && box[2] && box[3];
	if (fs->fs_rwi < 0 || fs->fs_rhi < 0 || fs->fs_hsize < 0 || fs->fs_vsize < 0) {
		*why = "negative size";
		return -1;
	}
	if (fs->fs_hscale == 0 || fs->fs_vscale == 0) {
		*why = "scale of 0";
		return -1;
	}
	return 0;
}

int PlaceFigure(const FigureSpecial *fs, const double *filebox, double h, double v, int32_t width,
	int32_t height, double ppp, FigurePlace *fp, std::string *why)
{
	double bx0, by0, bx1, by1;
	if (fs->fs_hasbox) {
		bx0 = fs->fs_llx, by0 = fs->fs_lly, bx1 = fs->fs_urx, by1 = fs->fs_ury;
	} else if (filebox != nullptr) {
		bx0 = filebox[0], by0 = filebox[1], bx1 = filebox[2], by1 = filebox[3];
	} else if (fs->fs_hsize > 0 && fs->fs_vsize > 0) {
		bx0 = by0 = 0, bx1 = fs->fs_hsize, by1 = fs->fs_vsize;
	} else {
		*why = "no bounding box (neither in the special nor in the file)";
		return -1;
	}
	if (!(bx1 > bx0 && by1 > by0)) {
		*why = "empty bounding box";
		return -1;
	}
	double sx, sy, tx = 0, ty = 0;
	if (fs->fs_rwi > 0 || fs->fs_rhi > 0) {
		sx = fs->fs_rwi / 10 / (bx1 - bx0);
		sy = fs->fs_rhi / 10 / (by1 - by0);
		if (fs->fs_rwi <= 0)
			sx = sy;
		if (fs->fs_rhi <= 0)
			sy = sx;
		tx = bx0, ty = by0;
	} else {
		sx = fs->fs_hscale / 100;
		sy = fs->fs_vscale / 100;
	}
	double a = fs->fs_angle * Pi / 180, cs = std::cos(a), sn = std::sin(a);
	double *m = fp->fp_matrix;
	m[0] = ppp * cs * sx;
	m[1] = -ppp * sn * sx;
	m[2] = -ppp * sn * sy;
	m[3] = -ppp * cs * sy;
	m[4] = h + ppp * (fs->fs_hoffset - cs * sx * tx + sn * sy * ty);
	m[5] = v - ppp * (fs->fs_voffset - sn * sx * tx - cs * sy * ty);
	double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
	for (double cx : {bx0, bx1})
		for (double cy : {by0, by1}) {
			double px = m[0] * cx + m[2] * cy + m[4], py = m[1] * cx + m[3] * cy + m[5];
			x0 = std::min(x0, px), x1 = std::max(x1, px);
			y0 = std::min(y0, py), y1 = std::max(y1, py);
		}
	if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) {
		*why = "numbers out of range";
		return -1;
	}
	// Clipped to the page: what lies beyond it is not drawn, however large the figure.
	auto clip = [](double v, int32_t hi) {
		return static_cast<int64_t>(std::clamp(v, 0.0, static_cast<double>(hi)));
	};
	fp->fp_x0 = clip(std::floor(x0), width);
	fp->fp_y0 = clip(std::floor(y0), height);
	fp->fp_x1 = clip(std::ceil(x1), width);
	fp->fp_y1 = clip(std::ceil(y1), height);
	fp->fp_bx0 = bx0, fp->fp_by0 = by0, fp->fp_bx1 = bx1, fp->fp_by1 = by1;
	return 0;
}

std::string EpsPostScript(const std::string &data)
{
	// A DOS EPS binary file: C5 D0 D3 C6, then the PostScript part's offset and length.
	if (data.size() >= 12 && static_cast<unsigned char>(data[0]) == 0xC5 &&
		static_cast<unsigned char>(data[1]) == 0xD0 &&
		static_cast<unsigned char>(data[2]) == 0xD3 &&
		static_cast<unsigned char>(data[3]) == 0xC6) {
		auto u32 = [&](size_t at) {
			return static_cast<uint32_t>(static_cast<unsigned char>(data[at])) |
				static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
				static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
				static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
		};
		uint64_t off = u32(4), len = u32(8);
		if (off >= data.size())
			return std::string();
		return data.substr(static_cast<size_t>(off),
			static_cast<size_t>(std::min<uint64_t>(len, data.size() - off)));
	}
	return data;
}

bool EpsBoundingBox(const std::string &data, double box[4])
{
	const std::string ps = EpsPostScript(data);
	const std::string key = "%%BoundingBox:";
	// In the header (the first lines), or at the end where the header says (atend).
	size_t at = ps.find(key);
	for (int tries = 0; at != std::string::npos && tries < 2; tries++) {
		const char *p = ps.c_str() + at + key.size();
		double v[4];
		int n = 0;
		while (n < 4) {
			while (*p == ' ' || *p == '\t')
				p++;
			char *end;
			errno = 0;
			double x = std::strtod(p, &end);
			if (end == p || errno != 0 || !std::isfinite(x) || std::fabs(x) > NumberMax)
				break;
			v[n++] = x;
			p = end;
		}
		if (n == 4) {
			std::copy(v, v + 4, box);
			return true;
		}
		at = ps.rfind(key);
		if (at == ps.find(key))
			break;
	}
	return false;
}

std::string FindFigureFile(
	const FigureSetup *fu, const std::string &beside, const std::string &name)
{
	if (name.empty())
		return std::string();
	if (name[0] == '/')
		return access(name.c_str(), R_OK) == 0 ? name : std::string();
	std::vector<std::string> dirs;
	if (!beside.empty())
		dirs.push_back(beside);
	dirs.insert(dirs.end(), fu->fu_dirs.begin(), fu->fu_dirs.end());
	for (const std::string &dir : dirs) {
		std::string path = dir.empty() || dir == "." ? name : dir + "/" + name;
		struct stat st;
		if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0)
			return path;
	}
	return std::string();
}

int RenderFigure(FigureRenderer *fr, const std::string &ps, const FigurePlace *fp, double dpi,
	bool grey, std::vector<uint8_t> *rgb, std::string *why)
{
	if (fr->fr_missing) {
		*why = "Ghostscript (" + fr->fr_program + ") cannot be run";
		return -1;
	}
	const int64_t w = fp->fp_x1 - fp->fp_x0, h = fp->fp_y1 - fp->fp_y0;
	if (w <= 0 || h <= 0) {
		rgb->clear();
		return 0;
	}
	if (fr->fr_pid < 0 && !Start(fr, grey, why))
		return -1;
	const int n = ++fr->fr_count;
	// The end of the figure's bytes: a line the figure does not hold.
	std::string eod;
	for (unsigned salt = 0;; salt++) {
		char buf[64];
		std::snprintf(buf, sizeof buf, "%%%%dvirender-end-of-figure-%d-%u", n, salt);
		if (ps.find(buf) == std::string::npos) {
			eod = buf;
			break;
		}
	}
	// Figure points to the default user space of a device page of the box's size: the
	// placement's matrix (image pixels, y down) followed by the move to the box's lower left
	// corner and the turn to points, y up.
	const double k = 72 / dpi, *m = fp->fp_matrix;
	const double x0 = static_cast<double>(fp->fp_x0), y1 = static_cast<double>(fp->fp_y1);
	std::string job;
	job += "<< /PageSize [" + Num(static_cast<double>(w) * k) + " " +
		Num(static_cast<double>(h) * k) + "] /HWResolution [" + Num(dpi) + " " + Num(dpi) +
		"] >> setpagedevice\n";
	job += "/dvirender$save save def userdict begin\n"
		   "/showpage {} def /copypage {} def /erasepage {} def /setpagedevice {pop} def "
		   "/quit {} def\n";
	job += "[" + Num(k * m[0]) + " " + Num(-k * m[1]) + " " + Num(k * m[2]) + " " + Num(-k * m[3]) +
		" " + Num(k * (m[4] - x0)) + " " + Num(k * (y1 - m[5])) + "] concat\n";
	// Drawn within its box only, as the output is bounded by it.
	job += Num(fp->fp_bx0) + " " + Num(fp->fp_by0) + " " + Num(fp->fp_bx1 - fp->fp_bx0) + " " +
		Num(fp->fp_by1 - fp->fp_by0) + " rectclip\n";
	job += "newpath 0 setgray 0 setlinecap 1 setlinewidth 0 setlinejoin 10 setmiterlimit [] 0 "
		   "setdash\n";
	job += "/dvirender$fig {currentfile 0 (" + eod + ") /SubFileDecode filter cvx exec} def\n";
	job += "{dvirender$fig} stopped\n";
	job += ps;
	job += "\n" + eod + "\n";
	job += "{(%%[dvirender: figure failed]%%\\n) print} if\n"
		   "cleardictstack clear dvirender$save restore showpage\n";
	job += "(%%[dvirender: figure " + std::to_string(n) + " done]%%\\n) print flush\n";
	// Ghostscript reads its input a block ahead of what it runs: lines of nothing after the
	// job let it run the job's last line now.
	for (int i = 0; i < 64; i++)
		job += "%" + std::string(62, ' ') + "\n";
	const std::string done = "%%[dvirender: figure " + std::to_string(n) + " done]%%";

	const size_t want = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
	std::string header, errors;
	std::vector<uint8_t> pixels;
	int64_t gw = -1, gh = -1; // the size gs drew
	size_t sent = 0, got = 0;
	bool finished = false, failed = false, outdone = false;
	const double deadline = Now() + fr->fr_seconds;
	auto give_up = [&](const std::string &reason) {
		Kill(fr);
		*why = reason;
		return -1;
	};
	while (!(finished && outdone)) {
		double left = deadline - Now();
		if (left <= 0)
			return give_up("Ghostscript took more than " + Num(fr->fr_seconds) + " s on it");
		struct pollfd pf[3];
		nfds_t np = 0;
		int iin = -1, iout = -1, ierr = -1;
		if (sent < job.size() && fr->fr_in >= 0)
			iin = static_cast<int>(np), pf[np++] = {fr->fr_in, POLLOUT, 0};
		if (!outdone)
			iout = static_cast<int>(np), pf[np++] = {fr->fr_out, POLLIN, 0};
		if (!finished)
			ierr = static_cast<int>(np), pf[np++] = {fr->fr_err, POLLIN, 0};
		int r = poll(pf, np, static_cast<int>(std::min(left * 1000 + 1, 1e9)));
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			return give_up(std::strerror(errno));
		if (iin >= 0 && (pf[iin].revents & (POLLOUT | POLLERR | POLLHUP))) {
			ssize_t wr = WriteQuiet(
				fr->fr_in, job.data() + sent, std::min<size_t>(job.size() - sent, 1 << 16));
			if (wr < 0 && errno != EAGAIN && errno != EINTR)
				return give_up("Ghostscript ended before reading the figure");
			if (wr > 0)
				sent += static_cast<size_t>(wr);
		}
		if (iout >= 0 && (pf[iout].revents & (POLLIN | POLLERR | POLLHUP))) {
			char buf[1 << 16];
			ssize_t rd = read(fr->fr_out, buf, sizeof buf);
			if (rd < 0 && errno == EINTR)
				continue;
			if (rd <= 0)
				return give_up(failed ? "Ghostscript failed on it" : "Ghostscript ended on it");
			size_t at = 0;
			while (gw < 0 && at < static_cast<size_t>(rd)) {
				header.push_back(buf[at++]);
				// "P6 W H 255" and one white space character, comments between.
				unsigned long long hw = 0, hh = 0;
				if (header.size() > 1024)
					return give_up("Ghostscript drew no image of it");
				if (!PpmHeader(header, &hw, &hh))
					continue;
				{
					// Ghostscript rounds the page's size; more than a pixel off is not this box.
					if (static_cast<int64_t>(hw) > w + 1 || static_cast<int64_t>(hh) > h + 1 ||
						static_cast<int64_t>(hw) + 1 < w || static_cast<int64_t>(hh) + 1 < h)
						return give_up("Ghostscript drew an image of another size");
					gw = static_cast<int64_t>(hw);
					gh = static_cast<int64_t>(hh);
					pixels.resize(static_cast<size_t>(gw * gh * 3));
				}
			}
			size_t take = std::min(static_cast<size_t>(rd) - at, pixels.size() - got);
			std::memcpy(pixels.data() + got, buf + at, take);
			got += take;
			if (take < static_cast<size_t>(rd) - at)
				return give_up("Ghostscript drew more than one page of it");
			if (gw >= 0 && got == pixels.size())
				outdone = true;
		}
		if (ierr >= 0 && (pf[ierr].revents & (POLLIN | POLLERR | POLLHUP))) {
			char buf[4096];
			ssize_t rd = read(fr->fr_err, buf, sizeof buf);
			if (rd < 0 && errno == EINTR)
				continue;
			if (rd <= 0)
				return give_up("Ghostscript ended on it");
			errors.append(buf, static_cast<size_t>(rd));
			if (errors.find("%%[dvirender: figure failed]%%") != std::string::npos)
				failed = true;
			if (errors.find(done) != std::string::npos)
				finished = true;
			// Keep the tail only: markers are short.
			if (errors.size() > 8192)
				errors.erase(0, errors.size() - 4096);
		}
	}
	if (failed) {
		*why = "Ghostscript failed on it";
		return -1;
	}
	rgb->assign(want, 255);
	for (int64_t y = 0; y < std::min(h, gh); y++)
		std::memcpy(rgb->data() + static_cast<size_t>(y * w * 3),
			pixels.data() + static_cast<size_t>(y * gw * 3),
			static_cast<size_t>(std::min(w, gw) * 3));
	(void)want;
	return 0;
}

void StopFigureRenderer(FigureRenderer *fr)
{
	if (fr->fr_pid < 0)
		return;
	CloseFd(&fr->fr_in);
	// gs ends at the end of its input; one that does not within a second is ended.
	for (int i = 0; i < 100; i++) {
		pid_t r = waitpid(fr->fr_pid, nullptr, WNOHANG);
		if (r == fr->fr_pid || (r < 0 && errno != EINTR)) {
			fr->fr_pid = -1;
			break;
		}
		usleep(10000);
	}
	Kill(fr);
}

int DrawFigure(RenderPage *rp, FigureSetup *fu, const char *text, double h, double v,
	const std::string &beside, std::string *name, std::string *why)
{
	FigureSpecial fs;
	name->clear();
	if (ParseFigureSpecial(text, &fs, why) != 0)
		return -1;
	*name = fs.fs_file;
	const double k = rp->rp_settings->rs_scale;
	auto outline = [&](const FigurePlace &fp) {
		if (fu->fu_outline && fp.fp_x0 < fp.fp_x1 && fp.fp_y0 < fp.fp_y1)
			DrawRenderFrame(rp, fp.fp_x0, fp.fp_y0, fp.fp_x1, fp.fp_y1);
	};
	std::string path = FindFigureFile(fu, beside, fs.fs_file);
	std::string data;
	bool readable = false;
	if (!path.empty()) {
		FILE *fp = std::fopen(path.c_str(), "rb");
		if (fp != nullptr) {
			char buf[1 << 16];
			size_t n;
			readable = true;
			while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) {
				if (data.size() + n > static_cast<size_t>(fu->fu_filemax)) {
					readable = false;
					*why = "file larger than " + std::to_string(fu->fu_filemax >> 20) + " MB";
					break;
				}
				data.append(buf, n);
			}
			if (std::ferror(fp)) {
				readable = false;
				*why = std::string("cannot read it: ") + std::strerror(errno);
			}
			std::fclose(fp);
		} else {
			*why = std::string("cannot read it: ") + std::strerror(errno);
		}
	} else {
		*why = "file not found";
	}
	double box[4];
	bool hasbox = readable && EpsBoundingBox(data, box);
	FigurePlace place;
	std::string placewhy;
	if (PlaceFigure(&fs, hasbox ? box : nullptr, h / k, v / k, rp->rp_width, rp->rp_height,
			rp->rp_settings->rs_tpicunit * 1000 / 72 / k, &place, &placewhy) != 0) {
		if (readable)
			*why = placewhy;
		return -1;
	}
	if (!readable) {
		outline(place);
		return -1;
	}
	if (rp->rp_svg != nullptr && !CanWritePng()) {
		// An SVG page carries a figure as an embedded PNG image.
		*why = "this dvirender was built without libpng: SVG pages cannot embed figures";
		outline(place);
		return -1;
	}
	std::vector<uint8_t> rgb;
	std::unique_lock<std::mutex> hold(fu->fu_lock);
	int drawn =
		RenderFigure(&fu->fu_gs, EpsPostScript(data), &place, fu->fu_dpi, fu->fu_grey, &rgb, why);
	hold.unlock();
	if (drawn != 0) {
		outline(place);
		return -1;
	}
	if (!rgb.empty())
		DrawRenderImage(rp, place.fp_x0, place.fp_y0,
			static_cast<int32_t>(place.fp_x1 - place.fp_x0),
			static_cast<int32_t>(place.fp_y1 - place.fp_y0), rgb.data());
	return 0;
}
