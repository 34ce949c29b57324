// The services the terminal core calls in the windows (phone window,
// contacts, messaging). The core declares them; the windows implement them
// and install themselves at start-up. With nothing installed (tests of the
// terminal without windows) each call site does without.
#pragma once
#include <QString>

// The phone window's services.
class PhoneWindowServices {
public:
    virtual ~PhoneWindowServices() = default;

    // A new message box for each call (TFormMessageDlg.ExecuteMessageDlg);
    // modal: returns 1 OK / 2 Cancel; not modal: returns 0 at once.
    virtual int ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal,
                                  int buttons, int kind) = 0;
};

// The contacts and history window's services.
class ContactsServices {
public:
    virtual ~ContactsServices() = default;
};

// The messaging and collaboration windows' services.
class MessagingServices {
public:
    virtual ~MessagingServices() = default;
};

extern PhoneWindowServices* gPhoneWindowServices;
extern ContactsServices* gContactsServices;
extern MessagingServices* gMessagingServices;
