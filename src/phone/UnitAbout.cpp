/*
 * Shows the version and release date, and watches released keys for a digit sequence that opens
 * the trace window. Key releases pass from keyReleaseEvent to FormKeyUp, which keeps the latest
 * digits in DigitBuffer. Each showing resets that buffer, so the sequence has to be typed within
 * one showing.
 */
#include "phone/UnitAbout.h"

#include "core/Udebug.h"
#include "core/UnitLanguage.h"
#include "platform/VirtualKeys.h"
#include "ui/SkinPictures.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>

TFormAbout* FormAbout = nullptr;

namespace {
constexpr char kVersion[] = "5.0Ae";
constexpr char kReleaseDate[] = "21/APR/2008";
constexpr char kTraceSequence[] = "40636";
// Must be as long as kTraceSequence: FormKeyUp drops one character for each it adds, so the buffer
// keeps the length it starts with.
constexpr char kNoDigits[] = "00000";
constexpr uint8_t kVirtualKey0 = 0x30;
constexpr uint8_t kVirtualKey9 = 0x39;
} // namespace

TFormAbout::TFormAbout() : TOptionForm("FormAbout", "TFormAbout", {326, 206})
{
    ImageLogo = ui::MakeImage(this, "ImageLogo", skin::AppIcon(48), QRect(24, 46, 48, 48));
    LabelProduct = ui::MakeLabel(this, "LabelProduct", QStringLiteral("Vocantra"), QRect(92, 44, 210, 22));
    LabelProduct->setFont(skin::Font(skin::kCaptionPixelSize + 4, true));
    LabelVersion = ui::MakeLabel(this, "LabelVersion", QString(), QRect(92, 76, 110, 18), skin::kInkMuted);
    LabelVersionDetail1 = ui::MakeLabel(this, "LabelVersionDetail1", QString(), QRect(204, 76, 100, 18));
    LabelReleaseDate
        = ui::MakeLabel(this, "LabelReleaseDate", QString(), QRect(92, 98, 110, 18), skin::kInkMuted);
    LabelReleaseDateReal = ui::MakeLabel(this, "LabelReleaseDateReal", QString(), QRect(204, 98, 100, 18));
    ImageSP
        = ui::MakeImage(this, "ImageSP", skin::Line(QSize(298, 1), skin::kSeparator), QRect(14, 150, 298, 1));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(123, 164, 80, 27));
    btnOK->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
    setFocusPolicy(Qt::StrongFocus);
    DigitBuffer = QLatin1String(kNoDigits);
    FormAbout = this;
    FinishForm();
}

TFormAbout::~TFormAbout()
{
    // Cleared only while it still points at this window, so that destroying one window does not
    // unregister another.
    if (FormAbout == this)
        FormAbout = nullptr;
}

void TFormAbout::ApplyLanguage()
{
    LabelTitle->setText(GetText("menu_help_about"));
    LabelVersion->setText(GetText("com_version"));
    LabelReleaseDate->setText(GetText("com_release_date"));
    btnOK->SetCaption(GetText("com_btn_ok"));
}

void TFormAbout::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    ui::CentreOnMainWindow(this);
    FormShow();
}

void TFormAbout::FormShow()
{
    LabelVersionDetail1->setText(QLatin1String(kVersion));
    LabelReleaseDateReal->setText(QLatin1String(kReleaseDate));
    DigitBuffer = QLatin1String(kNoDigits);
    // Puts the focus on the form itself so that released digits arrive at its keyReleaseEvent.
    setFocus();
}

void TFormAbout::keyReleaseEvent(QKeyEvent* e)
{
    // A held key can send repeated releases; skipping them makes one press count as one digit.
    if (!e->isAutoRepeat())
        FormKeyUp(e->key(), e->modifiers());
    TOptionForm::keyReleaseEvent(e);
}

void TFormAbout::FormKeyUp(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // The keypad's digits have codes of their own and do not count.
    const uint8_t code = vplat::VirtualKeyOfQtKey(qtKey, modifiers & Qt::KeypadModifier);
    // Other keys leave the buffer as it is, so they may come between the digits without breaking
    // the sequence.
    if (code < kVirtualKey0 || code > kVirtualKey9)
        return;
    // Drops the oldest digit and appends the new one: after 4, 0, 6, 3 the buffer is "04063", and
    // a 6 makes it "40636", which matches.
    DigitBuffer = DigitBuffer.mid(1) + QChar(char(code));
    if (DigitBuffer != QLatin1String(kTraceSequence))
        return;
    Tfmdebug* trace = EnsureTraceWindow();
    trace->show();
    trace->SetStarted(true);
    AddTrace(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)
             + QStringLiteral(" Start"));
}
