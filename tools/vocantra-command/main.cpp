// vocantra-command: sends the running terminal one companion record built
// from the command line, for scripts and tests. See Usage() below.
#include "platform/CompanionSocket.h"

#include <QFile>
#include <QString>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vplat;

// Turns a command line into one companion record and sends it over a socket. main takes the
// leading options off, picks a builder by the next word and hands it the words that remain. The
// builder fills a Request, or returns an error text that ends the run before anything is sent.
// Only a complete Request reaches SendCompanionFrame, and its result decides between the exit
// statuses 0 and 1.
constexpr int kSent = 0, kNotSent = 1, kUsage = 2;

// The limits and code ranges quoted in this text are typed by hand, as they are in the builders'
// error texts, so a changed limit has to be changed in both.
const char* Usage()
{
    return "Usage: vocantra-command [--socket PATH] WHAT ...\n"
           "Sends the running Vocantra one companion record and ends.\n"
           "\n"
           "  call MODE NUMBER [--tone] [--kind K] [--outside-line] [--outside-text TEXT]\n"
           "      a call request (dwData 200): MODE 2 dials key by key, 3 the whole number;\n"
           "      --tone plays the key tones; K 0 plain call (default), 1 transfer screened,\n"
           "      2 transfer unscreened, 3 add to conference; --outside-line dials behind the\n"
           "      outside-line access code; TEXT SURE_CO forces the outside-line prefixes.\n"
           "  command NUMBER [VALUE1 [VALUE2 [VALUE3 [VALUE4]]]] [--text1 T] [--text2 T] [--text3 T] "
           "[--text4 T]\n"
           "      a numbered command (dwData 500), NUMBER 100 to 134, with its values\n"
           "      (whole numbers, -1 allowed) and texts (text 3 up to 131 characters, the others 255).\n"
           "  contact CODE [TEXT1 [TEXT2 [TEXT3 [TEXT4 [TEXT5]]]]]\n"
           "      a plug-in command (dwData 1000), CODE 1001 to 1012; the texts are name, office,\n"
           "      number, cellular and home (up to 254 characters each); 1002 and 1003 dial TEXT1.\n"
           "  raw DWDATA FILE\n"
           "      sends FILE's bytes as the record of DWDATA, whatever their length (for tests:\n"
           "      the terminal refuses a record of the wrong size).\n"
           "\n"
           "  --socket PATH   the terminal's socket (default: $XDG_RUNTIME_DIR/vocantra/companion.sock)\n"
           "  --help          this text\n"
           "\n"
           "Texts are sent as the bytes given. Examples:\n"
           "  vocantra-command call 3 1234\n"
           "  vocantra-command command 105 0 1 0\n"
           "  vocantra-command command 103 --text1 201 --text4 \"See you at 10\"\n"
           "  vocantra-command contact 1002 tel:5678\n"
           "Exit status: 0 the record was delivered, 1 it was not (the reason is printed), 2 a usage "
           "error.\n";
}

// Returns the exit status as well as printing, so main can end with one return statement. The
// reason goes through %s, so a percent sign in the user's words prints as typed.
int UsageError(const std::string& why)
{
    std::fprintf(stderr, "vocantra-command: %s\n(vocantra-command --help tells the usage)\n", why.c_str());
    return kUsage;
}

std::optional<int32_t> ParseInt(std::string_view text)
{
    int32_t v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    // The whole word must be a number: "12x" stops at the x, so p is short of end and the word is
    // refused. "+5" and " 5" fail too, since from_chars takes a minus sign but no plus and no
    // leading space; a value beyond 32 bits comes back as an error in ec.
    if (text.empty() || ec != std::errc() || p != end)
        return std::nullopt;
    return v;
}

// Copies the bytes with no text decoding, so an argument goes into the record in whatever encoding
// the shell passed.
QByteArray Bytes(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The builders assign this only as their last step, so after an error it still holds its defaults.
struct Request {
    uint32_t kind = 0;
    QByteArray record;
};

// Each builder takes the words after WHAT; an error text when they are wrong.
using Words = std::vector<std::string_view>;

// Options and plain words may come in any order: "3 1234 --tone" and "--tone 3 1234" give the same
// request. An empty return string means success, here and in the other builders.
std::string BuildCall(const Words& w, Request& out)
{
    CallRequest r;
    std::vector<std::string_view> plain;
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] == "--tone") {
            r.playTone = 1;
        } else if (w[i] == "--outside-line") {
            r.outsideLine = 1;
        } else if (w[i] == "--kind" || w[i] == "--outside-text") {
            if (i + 1 >= w.size())
                return std::string(w[i]) + " needs a value";
            // The step forward consumes the value, so the loop does not see it again and it may
            // itself begin with "--". The option's name is now at i - 1, which the next test
            // relies on.
            const std::string_view v = w[++i];
            if (w[i - 1] == "--outside-text") {
                r.outsideLineText = Bytes(v);
            } else if (const auto k = ParseInt(v)) {
                r.kind = *k;
            } else {
                return "--kind takes a whole number, not " + std::string(v);
            }
        } else if (w[i].starts_with("--")) {
            return "unknown option " + std::string(w[i]);
        } else {
            plain.push_back(w[i]);
        }
    }
    // Checked after the loop, because only then are the plain words separated from the options.
    if (plain.size() != 2)
        return "call takes MODE and NUMBER";
    const auto mode = ParseInt(plain[0]);
    if (!mode)
        return "MODE is a whole number, not " + std::string(plain[0]);
    r.mode = *mode;
    r.number = Bytes(plain[1]);
    const auto record = EncodeCallRequest(r);
    if (!record)
        return "a number or outside-line text is longer than 255 characters";
    out = {kCallRequestKind, *record};
    return {};
}

// For "105 0 1 0" the command becomes 105 and values 0, 1 and 2 become 0, 1 and 0; values not
// given keep the default of ExternalCommand.
std::string BuildCommand(const Words& w, Request& out)
{
    ExternalCommand r;
    std::vector<std::string_view> plain;
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string_view o = w[i];
        // Exactly seven characters with a last digit of 1 to 4, so the index below stays within 0
        // to 3: "--text3" fills texts[2]. "--text5" falls through to the unknown option error. A
        // value of -1 has a single dash and so counts as a plain word.
        if (o.size() == 7 && o.starts_with("--text") && o[6] >= '1' && o[6] <= '4') {
            if (i + 1 >= w.size())
                return std::string(o) + " needs a value";
            r.texts[size_t(o[6] - '1')] = Bytes(w[++i]);
        } else if (o.starts_with("--")) {
            return "unknown option " + std::string(o);
        } else {
            plain.push_back(o);
        }
    }
    // The upper bound also protects the array: with five words at most, i - 1 below never passes
    // 3.
    if (plain.empty() || plain.size() > 5)
        return "command takes NUMBER and up to four values";
    for (size_t i = 0; i < plain.size(); ++i) {
        const auto v = ParseInt(plain[i]);
        if (!v)
            return "values are whole numbers, not " + std::string(plain[i]);
        if (i == 0)
            r.command = *v;
        else
            r.values[i - 1] = *v;
    }
    const auto record = EncodeExternalCommand(r);
    if (!record)
        return "a text is too long for its field (text 3: 131 characters, the others 255)";
    out = {kExternalCommandKind, *record};
    return {};
}

std::string BuildContact(const Words& w, Request& out)
{
    // No options are recognised here, so a text beginning with "--" is sent as it stands. Six
    // words at most keep the text index within 0 to 4.
    if (w.empty() || w.size() > 6)
        return "contact takes CODE and up to five texts";
    ContactCommand r;
    const auto code = ParseInt(w[0]);
    if (!code)
        return "CODE is a whole number, not " + std::string(w[0]);
    r.code = *code;
    for (size_t i = 1; i < w.size(); ++i)
        r.texts[i - 1] = Bytes(w[i]);
    const auto record = EncodeContactCommand(r);
    if (!record)
        return "a text is longer than 254 characters";
    out = {kContactCommandKind, *record};
    return {};
}

std::string BuildRaw(const Words& w, Request& out)
{
    if (w.size() != 2)
        return "raw takes DWDATA and FILE";
    const auto kind = ParseInt(w[0]);
    if (!kind)
        return "DWDATA is a whole number, not " + std::string(w[0]);
    // The length is passed along because a string_view does not promise a terminating zero.
    QFile f(QString::fromLocal8Bit(w[1].data(), qsizetype(w[1].size())));
    // The terminal takes at most 1280 bytes; a little more is enough to test that.
    constexpr qint64 kMaxRaw = 65536;
    if (!f.open(QIODevice::ReadOnly))
        return "cannot read " + std::string(w[1]);
    // Tested before readAll, so an oversized file is refused without being loaded; exactly 65536
    // bytes still pass.
    if (f.size() > kMaxRaw)
        return std::string(w[1]) + " is larger than 65536 bytes";
    // The number is parsed as signed, so -1 goes out as 4294967295, while typing 4294967295 itself
    // is refused by ParseInt.
    out = {uint32_t(*kind), f.readAll()};
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    // These are views into argv, which lives until the program ends, so the words need no copies.
    Words words(argv + 1, argv + argc);
    QString socket;
    // Only options ahead of WHAT are handled here; a --socket after it reaches the builder as an
    // ordinary word. When --socket is repeated, the last path wins.
    while (!words.empty() && words[0].starts_with("--")) {
        if (words[0] == "--help") {
            std::fputs(Usage(), stdout);
            return kSent;
        }
        if (words[0] != "--socket" || words.size() < 2)
            return UsageError(words[0] == "--socket" ? "--socket needs a path"
                                                     : "unknown option " + std::string(words[0]));
        socket = QString::fromLocal8Bit(words[1].data(), qsizetype(words[1].size()));
        words.erase(words.begin(), words.begin() + 2);
    }
    if (words.empty())
        return UsageError("say what to send: call, command, contact or raw");
    const std::string_view what = words[0];
    const Words rest(words.begin() + 1, words.end());
    Request request;
    std::string error;
    if (what == "call")
        error = BuildCall(rest, request);
    else if (what == "command")
        error = BuildCommand(rest, request);
    else if (what == "contact")
        error = BuildContact(rest, request);
    else if (what == "raw")
        error = BuildRaw(rest, request);
    else
        error = "unknown record kind " + std::string(what) + " (call, command, contact or raw)";
    if (!error.empty())
        return UsageError(error);

    if (socket.isEmpty())
        socket = CompanionSocketPath();
    // The error string is empty at this point and is used again, now for the reason the delivery
    // failed.
    if (!SendCompanionFrame(socket, request.kind, request.record, &error)) {
        std::fprintf(stderr, "vocantra-command: not delivered: %s\n", error.c_str());
        return kNotSent;
    }
    return kSent;
}
