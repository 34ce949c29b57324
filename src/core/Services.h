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
                                  int buttons, int kind)
        = 0;

    // The main window's layout (the log-in step and the log-out): restore
    // the saved places (withMainWindow false: the main window stays where it
    // is), save them, and go back to the log-in page. Without a main window
    // they do nothing.
    virtual void RestoreWindowLayout(bool withMainWindow) { (void)withMainWindow; }
    virtual void SaveWindowLayout() { }
    virtual void ShowBeforeLoginLayout() { }

    // The notification-area icon. AddTrayIcon(false) re-adds it with the
    // remembered picture, tip and blink state (the desktop's tray came
    // back). SetTrayState: icon 0 offline, 1 online, 2 voice mail, 3 SMS,
    // 4 missed call; tip at most 64 characters; all three are remembered.
    virtual void AddTrayIcon(bool first) { (void)first; }
    virtual void SetTrayState(bool animate, int iconIndex, const QString& tip)
    {
        (void)animate;
        (void)iconIndex;
        (void)tip;
    }

    // The log-in's window steps: the after-log-in page with the child
    // windows shown before, and the application hidden to the tray.
    virtual void ShowAfterLoginLayout() { }
    virtual void HideToTray() { }
    // The main window's title ("Vocantra - " + number) and station label.
    virtual void SetMainTitle(const QString& text) { (void)text; }
    virtual void SetStationLabel(const QString& text, bool isStatus)
    {
        (void)text;
        (void)isStatus;
    }
    // The windows' controls that depend on the PBX's system type and
    // generation (message list, SMS, menus, rooms, voice-mail number).
    virtual void AdaptToSystemType(int systemType, bool newerGeneration)
    {
        (void)systemType;
        (void)newerGeneration;
    }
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
