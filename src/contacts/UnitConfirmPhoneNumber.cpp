/*
 * Splits a typed telephone number into country, area and local parts, lets the user correct them,
 * and joins them again into one standard text. The two free functions at the top do the splitting
 * and joining without the dialog, so they can be used alone. The dialog runs on one shared state,
 * the three edits: each change to them ends in ComposeStandardNumber, which rewrites the label
 * that ResultNumber reads. A use goes SetPhoneNumber, exec(), then ResultNumber when exec() gave
 * 1. The controls exist only after the delayed Build, so methods that touch them call EnsureBuilt
 * first.
 */
#include "contacts/UnitConfirmPhoneNumber.h"

#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

TFormConfirmPhoneNumber* FormConfirmPhoneNumber = nullptr;

namespace {

constexpr int kWidth = 347;
constexpr int kHeight = 152;
constexpr int kPartWidth = 50;

// Position (1-based, 0 when absent) of the first c in s.
int Pos(QChar c, const QString& s)
{
    // indexOf gives -1 for a missing character, so adding 1 yields both the 1-based position and
    // the 0 that callers test as "absent".
    return int(s.indexOf(c)) + 1;
}

// What follows position p (1-based): s without its first p characters.
QString RestAfter(const QString& s, int p)
{
    return s.mid(p);
}

// Positions from..to (1-based, inclusive).
QString Positions(const QString& s, int from, int to)
{
    return to < from ? QString() : s.mid(from - 1, to - from + 1);
}

// The first blank, or when there is none the first "-".
int FirstSeparator(const QString& s)
{
    // A blank wins even when a "-" stands before it: "86-21 555" gives 6, not 3.
    const int blank = Pos(QLatin1Char(' '), s);
    return blank ? blank : Pos(QLatin1Char('-'), s);
}

} // namespace

// Works from left to right, cutting each part off s as it is read. "+86 (21) 5551234": the "(" is
// at 5, so Nation is "86 " and s becomes "21) 5551234"; the ")" is then at 3, Area is "21" and
// Local "5551234". With dashes, "+86-21-5551234" gives the same three parts through
// FirstSeparator.
TPhoneNumberParts SplitPhoneNumber(const QString& number, const QString& myCountry, const QString& myArea)
{
    TPhoneNumberParts out;
    QString s = number;
    if (s.trimmed().isEmpty())
        return {myCountry.trimmed(), myArea.trimmed(), s.trimmed()};

    bool hasNation = false;
    if (s.startsWith(QLatin1Char('+'))) {
        const int paren = Pos(QLatin1Char('('), s);
        const int p = paren ? paren : FirstSeparator(s);
        // Asks for at least one character between the "+" and the mark that ends the country code:
        // "+1 555" has its blank at 3 and passes. A p of 0 means no mark was found.
        if (p > 2) {
            out.Nation = Positions(s, 2, p - 1);
            s = RestAfter(s, p).trimmed();
            hasNation = true;
        }
    }

    s = s.trimmed();
    const int close = Pos(QLatin1Char(')'), s);
    if (!close) {
        const int q = FirstSeparator(s);
        // The area needs two characters or more before the separator: "021-5551234" has q = 4 and
        // gives "021", while "5 551234" has q = 2 and stays whole as the local number.
        if (q > 2) {
            out.Area = Positions(s, 1, q - 1);
            s = RestAfter(s, q).trimmed();
        }
    } else {
        // The "(" is already gone when the country step cut at it, but still there in a number
        // without a country code, such as "(21) 5551234". Both forms give "21".
        out.Area = s.startsWith(QLatin1Char('(')) ? Positions(s, 2, close - 1) : Positions(s, 1, close - 1);
        s = RestAfter(s, close).trimmed();
    }
    out.Local = s;
    if (!hasNation)
        out.Nation = myCountry;
    out.Nation = out.Nation.trimmed();
    out.Area = out.Area.trimmed();
    out.Local = out.Local.trimmed();
    return out;
}

// "86", "21" and "5551234" give "+86 (21) 5551234", a form that SplitPhoneNumber takes apart into
// the same three parts. An empty part leaves out its own punctuation too, so a local number alone
// comes out bare.
QString ComposeStandardNumber(const QString& nation, const QString& area, const QString& local)
{
    QString r;
    if (!nation.isEmpty())
        r = QStringLiteral("+") + nation + QLatin1Char(' ');
    if (!area.isEmpty())
        r += QStringLiteral("(") + area + QStringLiteral(") ");
    if (!local.isEmpty())
        r += local;
    return r;
}

TFormConfirmPhoneNumber::TFormConfirmPhoneNumber(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormConfirmPhoneNumber");
    setModal(true);
    ui::StyleClient(this, skin::kPanelBack);
    resize(kWidth, kHeight);
    // Only registers the work: the control pointers stay null until Build has run.
    fBuild.Set(this, [this] { Build(); });
}

void TFormConfirmPhoneNumber::Build()
{
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    Frame->zwImageBtnClose->OnClick = [this] { btnCancelClick(); };

    GroupBoxInfo = ui::Make<QGroupBox>(this, "GroupBoxInfo", QRect(8, 30, kWidth - 16, 88));
    StaticTextCurrentNumber
        = ui::MakeLabel(GroupBoxInfo, "StaticTextCurrentNumber", QString(), QRect(8, 17, 315, 20));
    StaticTextCurrentNumber->setFrameShape(QFrame::Panel);
    StaticTextCurrentNumber->setFrameShadow(QFrame::Sunken);
    // A label does not paint its own background by default; without this the Window colour set
    // below would not show.
    StaticTextCurrentNumber->setAutoFillBackground(true);
    {
        QPalette pal = StaticTextCurrentNumber->palette();
        pal.setColor(QPalette::Window, skin::kMemoBack);
        StaticTextCurrentNumber->setPalette(pal);
    }
    StaticTextCurrentNumber->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StaticTextCurrentNumber->setIndent(4);
    CheckBoxNationCode = ui::MakeCheck(GroupBoxInfo, "CheckBoxNationCode", QString(), QRect(8, 41, 98, 20));
    EditNationCode = ui::MakeEdit(GroupBoxInfo, "EditNationCode", kPartWidth, QRect(108, 40, 52, 21));
    CheckBoxAreaCode = ui::MakeCheck(GroupBoxInfo, "CheckBoxAreaCode", QString(), QRect(172, 41, 88, 20));
    EditAreaCode = ui::MakeEdit(GroupBoxInfo, "EditAreaCode", kPartWidth, QRect(262, 40, 61, 21));
    LabelPhoneNumber = ui::MakeLabel(GroupBoxInfo, "LabelPhoneNumber", QString(), QRect(8, 63, 98, 20));
    EditPhoneNumber = ui::MakeEdit(GroupBoxInfo, "EditPhoneNumber", kPartWidth, QRect(108, 62, 215, 21));

    // The buttons are placed from the right edge: OK covers x 183 to 258 and Cancel 264 to 339,
    // which leaves a gap of 6 between them and 8 at the edge.
    btnOk = ui::MakeToolbarButton(this, "btnOk", QRect(kWidth - 2 * 75 - 14, kHeight - 31, 75, 25));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(kWidth - 75 - 8, kHeight - 31, 75, 25));
    btnOk->OnClick = [this] { btnOkClick(); };
    btnCancel->OnClick = [this] { btnCancelClick(); };

    // clicked comes only from the user, not from setChecked, so ticking the boxes in code does not
    // run the handlers.
    connect(CheckBoxNationCode, &QCheckBox::clicked, this, &TFormConfirmPhoneNumber::CheckBoxNationCodeClick);
    connect(CheckBoxAreaCode, &QCheckBox::clicked, this, &TFormConfirmPhoneNumber::CheckBoxAreaCodeClick);
    for (QLineEdit* e : {EditNationCode, EditAreaCode, EditPhoneNumber}) {
        // Every key recomposes (the text's changes are the key's effect).
        connect(e, &QLineEdit::textEdited, this, [this] { ComposeStandardNumber(); });
        e->installEventFilter(this);
    }
    CheckBoxNationCode->setChecked(true);
    CheckBoxAreaCode->setChecked(true);
    Frame->Raise();
    ApplyLanguage();
}

TFormConfirmPhoneNumber::~TFormConfirmPhoneNumber()
{
    // Clears the global pointer so that the null tests in the callers see the dialog as gone and
    // CreateFormConfirmPhoneNumber can make another.
    if (FormConfirmPhoneNumber == this)
        FormConfirmPhoneNumber = nullptr;
}

void TFormConfirmPhoneNumber::ApplyLanguage()
{
    EnsureBuilt();
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    LabelTitle->setText(t("confirm_phone_number"));
    GroupBoxInfo->setTitle(t("confirm_phone_number_info"));
    CheckBoxNationCode->setText(t("confirm_nation_area"));
    CheckBoxAreaCode->setText(t("confirm_area_code"));
    LabelPhoneNumber->setText(t("column_phone_number"));
    btnOk->SetCaption(t("com_btn_ok"));
    btnCancel->SetCaption(t("com_btn_cancel"));
}

void TFormConfirmPhoneNumber::SetPhoneNumber(const QString& number, int x, int y)
{
    EnsureBuilt();
    if (x != 0)
        move(x, y);
    MyCountryCode = ReadSetting(QStringLiteral("MYCOUNTRYCODE"));
    MyAreaCode = ReadSetting(QStringLiteral("MYAREACODE"));
    const TPhoneNumberParts parts = SplitPhoneNumber(number, MyCountryCode, MyAreaCode);
    EditNationCode->setText(parts.Nation);
    EditAreaCode->setText(parts.Area);
    EditPhoneNumber->setText(parts.Local);
    // setText does not emit textEdited, so the result has to be composed by hand after the edits
    // are filled.
    ComposeStandardNumber();
}

void TFormConfirmPhoneNumber::ComposeStandardNumber()
{
    EnsureBuilt();
    // The leading :: picks the free function; inside the class the plain name would find this
    // method, which takes no arguments.
    StaticTextCurrentNumber->setText(
        ::ComposeStandardNumber(EditNationCode->text(), EditAreaCode->text(), EditPhoneNumber->text()));
}

QString TFormConfirmPhoneNumber::ResultNumber() const
{
    EnsureBuilt();
    return StaticTextCurrentNumber->text();
}

void TFormConfirmPhoneNumber::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

// Undoes what an earlier use left behind: a box unticked then would otherwise still be unticked,
// with its edit disabled. The edits' texts are left alone, because SetPhoneNumber has filled them
// before the dialog is shown.
void TFormConfirmPhoneNumber::FormShow()
{
    EnsureBuilt();
    CheckBoxNationCode->setChecked(true);
    CheckBoxAreaCode->setChecked(true);
    EditNationCode->setEnabled(true);
    EditAreaCode->setEnabled(true);
    ApplyLanguage();
    EditPhoneNumber->setFocus();
}

// Unticking empties the edit, which drops the country part from the result. Ticking again only
// enables the edit; the old text does not come back.
void TFormConfirmPhoneNumber::CheckBoxNationCodeClick()
{
    EnsureBuilt();
    const bool on = CheckBoxNationCode->isChecked();
    if (!on)
        EditNationCode->clear();
    EditNationCode->setEnabled(on);
    ComposeStandardNumber();
}

void TFormConfirmPhoneNumber::CheckBoxAreaCodeClick()
{
    EnsureBuilt();
    const bool on = CheckBoxAreaCode->isChecked();
    if (!on)
        EditAreaCode->clear();
    EditAreaCode->setEnabled(on);
    ComposeStandardNumber();
}

void TFormConfirmPhoneNumber::btnOkClick()
{
    done(1);
}

void TFormConfirmPhoneNumber::btnCancelClick()
{
    done(2);
}

// QDialog's own version would end with 0. Here Esc and a close by the window system, which reach
// reject, give the same 2 as Cancel.
void TFormConfirmPhoneNumber::reject()
{
    done(2);
}

void TFormConfirmPhoneNumber::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        btnOkClick();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        btnCancelClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The filter sees a key before the edit does. Returning true stops it here, so keyPressEvent does
// not get the same key and answer a second time.
bool TFormConfirmPhoneNumber::eventFilter(QObject* watched, QEvent* e)
{
    // Enter and Esc in the three edits answer the dialog; the key is used up.
    if (e->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnOkClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            btnCancelClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Safe to call again: a second call returns the dialog already made. It has no parent, so no other
// widget deletes it.
QWidget* CreateFormConfirmPhoneNumber()
{
    if (!FormConfirmPhoneNumber)
        FormConfirmPhoneNumber = new TFormConfirmPhoneNumber();
    return FormConfirmPhoneNumber;
}
