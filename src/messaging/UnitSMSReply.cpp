/*
 * Lets the user answer one number with a short text. ShowReplyTo stores the number and shows an
 * empty memo, showEvent puts the number in the title, and btnOKClick passes number and text to
 * SendTextMessage. AdaptToSystemType changes the length limit that Build sets.
 */
#include "messaging/UnitSMSReply.h"

#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "messaging/UnitLeftSlider.h"
#include "messaging/UnitMessagingServices.h"
#include "ui/SkinPictures.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QLabel>
#include <QPlainTextEdit>

TFormSMSReply* FormSMSReply = nullptr;

TFormSMSReply::TFormSMSReply() : TOptionForm("FormSMSReply", "TFormSMSReply", {266, 155}, true)
{
    FormSMSReply = this;
    // The controls may come later (ui/LaterBuild.h).
    FinishFormLater([this] { Build(); });
}

void TFormSMSReply::Build()
{
    Memo1 = MakeMemo(this, "Memo1", QRect(8, 34, 250, 78));
    SetMemoMaxLength(Memo1, 100);
    OnCtrlEnter(Memo1, [this] { btnOKClick(); });
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(96, 120, 78, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(180, 120, 78, 27));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnCancel->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
}

TFormSMSReply::~TFormSMSReply()
{
    if (FormSMSReply == this)
        FormSMSReply = nullptr;
}

void TFormSMSReply::ApplyLanguage()
{
    // A language change skips a waiting window (the build captions it);
    // a direct call builds it first.
    EnsureBuilt();
    // Only the title, at each show.
    LabelTitle->setText(GetText("com_reply_sms") + QStringLiteral(" - (") + ReplyNumber + QLatin1Char(')'));
    btnOK->SetCaption(GetText("com_send"));
    btnCancel->SetCaption(GetText("com_btn_cancel"));
}

void TFormSMSReply::AdaptToSystemType(int systemType)
{
    EnsureBuilt();
    // Types in neither list leave the limit as it is, for instance at the 100 set by Build.
    if (systemType == 1 || systemType == 4 || systemType == 6)
        SetMemoMaxLength(Memo1, 80);
    else if (systemType == 5 || systemType == 7)
        SetMemoMaxLength(Memo1, 100);
}

void TFormSMSReply::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    // Run at each show because the title contains ReplyNumber, which changes from one reply to the
    // next.
    ApplyLanguage();
    ui::CentreOnMainWindow(this);
    Memo1->setFocus();
}

void TFormSMSReply::btnOKClick()
{
    EnsureBuilt();
    const QString text = Memo1->toPlainText();
    // With no text the window stays open and nothing is sent; a text of blanks alone still counts
    // as text.
    if (text.isEmpty())
        return;
    close();
    SendTextMessage(ReplyNumber, text, false);
}

void TFormSMSReply::ShowReplyTo(const QString& number)
{
    EnsureBuilt();
    // Showing a window that is already visible raises no new show event, so it is closed first;
    // otherwise title, position and focus would stay as they were.
    if (isVisible())
        close();
    // Must be set before show(), since showEvent builds the title from it.
    ReplyNumber = number;
    Memo1->clear();
    show();
    raise();
    activateWindow();
}

TFormSMSReply* CreateFormSMSReply()
{
    InstallMessagingServices();
    // The constructor sets FormSMSReply, so the pointer returned below is valid after either path.
    if (!FormSMSReply)
        new TFormSMSReply();
    return FormSMSReply;
}
