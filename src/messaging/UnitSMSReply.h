// The reply to one received station SMS: the inbox sets the number and
// shows the window; OK (or Ctrl+Enter) sends a non-empty text to it and
// closes. UI thread.
#pragma once
#include "phone/UnitOptionForm.h"

class QPlainTextEdit;

class TFormSMSReply : public TOptionForm {
    Q_OBJECT
public:
    TFormSMSReply();
    ~TFormSMSReply() override;

    QPlainTextEdit* Memo1 = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;
    // The number the reply goes to.
    QString ReplyNumber;

    void ApplyLanguage() override;
    void AdaptToSystemType(int systemType);
    void btnOKClick();
    // Closes a reply in progress, then opens an empty one to number.
    void ShowReplyTo(const QString& number);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Build();
};

extern TFormSMSReply* FormSMSReply;
TFormSMSReply* CreateFormSMSReply();
