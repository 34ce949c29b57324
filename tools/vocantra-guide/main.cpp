// Writes the user guide "Vocantra_UG.PDF": a few pages of our own about
// the program, set with Qt's PDF writer when the program is built.
//   vocantra-guide <output.pdf>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

namespace {

// Holds the guide as HTML and sets it as an A4 PDF at the path given as the first argument. main
// lays the text out in a QTextDocument whose page matches the printable area of the PDF writer,
// then prints it page by page. The wording is fixed here and nothing is read from the program, so
// a renamed menu or a changed shortcut must be edited by hand. Line breaks inside a paragraph
// count as spaces, and a closing parenthesis directly followed by a double quote would end the
// literal.
const char* const kGuide = R"(
<h1>Vocantra</h1>
<p><i>User guide</i></p>
<p>Vocantra is a software key telephone: it logs in to your PBX as one of its
stations and gives you the telephone's display, lamps, keys and flex buttons
on the screen, with your phonebook, call log, messages and voice mail.</p>

<h2>Logging in</h2>
<p>Type your user ID and password and press <b>Login</b>. <b>Network</b> sets
the PBX's address and the local or remote mode. <b>Remember User ID</b>,
<b>Remember Password</b> and <b>Auto Login</b> keep your log-in for the next
start; <b>Tray Start</b> puts the program into the notification area once it
has logged in.</p>

<h2>Calls</h2>
<p>Type a number or a name in the call box and press <b>Call</b>, or double
click a favourite. The call keys transfer, conference, hold and hang up as
the keys of your desk phone do. Space toggles the speaker while the call box
does not have the keyboard.</p>

<h2>The notification area</h2>
<p>The tray icon shows whether you are logged in and blinks for new voice
mail, SMS or missed calls; a click stops the blinking. Its menu opens the
call bar and the favourites dialer, dials recent calls, presses the speaker
key and brings the main window back.</p>

<h2>Dialling from the clipboard</h2>
<p>Copy a number anywhere and press <b>Ctrl+Shift+D</b>: the number is
dialled when you release Ctrl or Shift. Numbers in international form such
as +82 (31) 123-4567 are dialled by your dialling rules.</p>

<h2>Flex buttons</h2>
<p>View, Flex Button shows the PBX's 48 programmable keys with their labels
and lamps. A click presses a key. The right button's menu programs a key
with a number (or an outside-line speed-dial bin) and a description of your
own, or clears it.</p>

<h2>Call bar and favourites dialer</h2>
<p>Tools, Call Assistance opens a small bar that stays on top: pick a name
from your favourites and phonebook and press the call button. Call
Assistance 2 opens the favourites dialer, which turns translucent while the
mouse is elsewhere; its menu also transfers to a favourite.</p>

<h2>Headset</h2>
<p>File, Setting, Hook Switch chooses your USB headset. With headset control
on, the headset's call button answers and hangs up, its mute button mutes
the call and its programmable button logs in or out.</p>

<h2>Keyboard</h2>
<p>Tools, Hotkey sets the shortcuts of twelve actions of the main window.
F1 opens this guide; Ctrl+Shift+F11 opens the trace window.</p>
)";

} // namespace

int main(int argc, char** argv)
{
    // Comes first because Qt's fonts and text layout need the application object. It also removes
    // the options Qt itself knows from argc and argv, so the test below counts what is left.
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QPdfWriter pdf(QString::fromLocal8Bit(argv[1]));
    pdf.setTitle(QStringLiteral("Vocantra User Guide"));
    pdf.setCreator(QStringLiteral("Vocantra"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    // Must precede the page size calculation below, which reads the resolution back from the
    // writer.
    pdf.setResolution(96);
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(kGuide));
    // The area inside the margins, in pixels: 210 by 297 mm less 20 mm on each side is 170 by 257
    // mm, about 642 by 971 pixels at 96 dpi. Giving the document this size makes it break into
    // pages of the writer's own proportions, so print has no need to choose a layout itself.
    doc.setPageSize(pdf.pageLayout().paintRectPixels(pdf.resolution()).size());
    doc.print(&pdf);
    return 0;
}
