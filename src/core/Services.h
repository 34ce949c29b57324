// The services the terminal core calls in the layers above it: the windows
// (phone window, contacts, messaging) and the media engine. The core
// declares them; the windows and the media engine implement them and
// install themselves at start-up. Every call from the terminal up goes
// through these and the handler registry of the event processor, never
// through loose function hooks. With nothing installed (tests of the
// terminal without windows) each call site does without, and says so in
// the trace where a step is left out.
//
// Threads: every service is called on the UI thread.
#pragma once
#include <QDateTime>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <vector>

struct CallInfo;

// One favourite of the main window's list panel: its name (the row's
// caption) and its number.
struct TFavourite {
    QString Name;
    QString Number;
};

// What the log-in page holds when Login is pressed.
struct LoginRequest {
    QString userId;
    QString password;
    QString number; // used only with registerNumber
    bool registerNumber = false;
    bool rememberUserId = false;
    bool rememberPassword = false;
    bool autoLogin = false;
    bool trayStart = false;
};

// The phone window's services.
class PhoneWindowServices {
public:
    virtual ~PhoneWindowServices() = default;

    // A new message box for each call (TFormMessageDlg.ExecuteMessageDlg);
    // modal: returns 1 OK / 2 Cancel; not modal: returns 0 at once.
    virtual int ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal,
                                  int buttons, int kind)
        = 0;

    // The log-in page as it stands when Login is pressed. False when there
    // is no page to read: the log-in then does nothing.
    virtual bool ReadLoginPage(LoginRequest& request)
    {
        (void)request;
        return false;
    }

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
    // The check marks of the main menu's language items (1 English, 2 local).
    virtual void SetLanguageCheckMarks(int mode) { (void)mode; }
    // The registration got no answer: the connection dialog comes up (when
    // it is not shown already), so the user can try another address.
    virtual void ShowNetConnection() { }

    // ---- The virtual telephone (LCD and lamp model, key worker) ----

    // Both LCD lines as the PBX last wrote them, each up to its end (the
    // display commands pad them with blanks to the line length), decoded
    // from the PBX's code page: plain text, an "&" is an ampersand. Called
    // whenever a line is shown.
    virtual void ShowLcdLines(const QString& line1, const QString& line2)
    {
        (void)line1;
        (void)line2;
    }
    // A lamp 0..71 changed its display state: 9 dark, 0, 1 or 2 lit (the
    // mode). Called only on a change, or for all lamps after a repaint.
    virtual void ShowLamp(int lamp, uint8_t state)
    {
        (void)lamp;
        (void)state;
    }
    // The PBX's label of flex button index + 1 (index 0..47), trimmed.
    virtual void ShowFlexLabel(int index, const QString& text)
    {
        (void)index;
        (void)text;
    }
    // A ring file starts to play (on) or the tones stop (off): the
    // headset's ring lamp follows.
    virtual void SetHeadsetAudio(bool on) { (void)on; }
    // The speaker key is pressed while the speaker is on: the LCD goes to
    // its idle view when no call is up and the call pop-up refreshes
    // (gSpeakerOn is already cleared).
    virtual void ClearSpeakerOn() { }
    // The key tone of a dial-pad key: the file (full path) and its playing.
    virtual void SetPendingKeyTone(const QString& file) { (void)file; }
    virtual void PlayPendingKeyTone() { }
    // Key-by-key dialling: save both call levels and play the keys at the
    // ring level; 50 ms after the last key restore them.
    virtual void SaveVolumeForKeys() { }
    virtual void StartRecoverVolDelay() { }
    // A key tone stopped channel 0's playout: restart the 500 ms one-shot
    // that starts it again.
    virtual void RestartRecoverSendPlayOut() { }
    // The key-tone end timer (110 ms, once) restarted for a new key tone.
    virtual void RestartDtmfTimer() { }
    // The speaker-volume slider and its track bar at a level 0..10 (the
    // level was set already).
    virtual void MoveVolumeSlider(int level) { (void)level; }
    // The level meter's timer (100 ms): started at each registration,
    // stopped at the log-out.
    virtual void SetOutputLevelTimer(bool on) { (void)on; }

    // ---- The main window's call panel ----

    // The main window's log-out action (its log-out label): the child
    // windows close, the log-in page shows, the layout is saved, then the
    // terminal logs out. False without a main window: the caller logs out
    // itself then.
    virtual bool RunLogOutAction() { return false; }
    // The main window's LCD: its idle view (station label, date, clock or
    // calendar) or its call view (the LCD lines, the call animation).
    virtual void ShowLcdIdleView(bool idle) { (void)idle; }
    // The record label and the volume tab may be used (a recording of
    // another party's call locks them); on also closes the recording notice.
    virtual void SetCallControlsEnabled(bool on) { (void)on; }

    // ---- Calls: the event display and the main window's call controls ----

    // A change of one call, as a copy of its call-table entry: the call
    // view, the connected-call list, the pop-ups and the tray follow it. A
    // finished call (Status 3) has been freed in the table already; this is
    // its last state.
    virtual void ShowCallInfo(const CallInfo& call) { (void)call; }
    // One finished call for the call log, in this order: start key
    // "yyyymmddhhnnss", number (at most 25 characters), call-type code (the
    // letter, then "1" answered or "2" not), duration "hhnnss", outside line.
    virtual void PassCallToCallLog(const QString& startKey, const QString& number, const QString& callType,
                                   const QString& duration, const QString& coLine)
    {
        (void)startKey;
        (void)number;
        (void)callType;
        (void)duration;
        (void)coLine;
    }
    // The favourites list in list order (the caller-name lookup reads it).
    virtual std::vector<TFavourite> FavouriteContacts() { return {}; }
    // A call recording started (on) or ended: the record picture shows its
    // "on" or "off" image and the record button and label are repainted.
    virtual void ShowRecordingState(bool on) { (void)on; }

    // ---- Messages and conferences: the main window's counters and items ----

    // One of the three message counters (kind 1 voice mail, 2 SMS, 3 missed
    // calls): its label shows text; lit shows the counter's "On" button and
    // the label in yellow bold, else the plain button and white regular.
    virtual void ShowMessageCounter(int kind, const QString& text, bool lit)
    {
        (void)kind;
        (void)text;
        (void)lit;
    }
    // The tray icon blinks now (the last SetTrayState asked it to).
    virtual bool TrayAnimating() { return false; }
    // The fixed-line SMS menu items of the main and tool windows, and the
    // length limit of a fixed-line SMS.
    virtual void SetFixedLineSmsAvailable(bool available, int maxLength)
    {
        (void)available;
        (void)maxLength;
    }
    // The tool window's group-conference items.
    virtual void SetGroupConferenceAvailable(bool available) { (void)available; }
    // A message box with this text is still open: a notice the PBX sends
    // again meanwhile is counted, not shown in a second box.
    virtual bool MessageBoxOpen(const QString& text)
    {
        (void)text;
        return false;
    }

    // ---- What the event display paints (UnitDisplayProc decides) ----

    // The call view's animation: the file of the call's direction (the
    // incoming or the outgoing clip), kept for the next showing.
    virtual void SetCallAnimation(const QString& file) { (void)file; }
    // The call view shows the connected picture in place of the animation.
    virtual void ShowCallConnected() { }
    // The four information lines of the call view: both LCD lines, the
    // name line and the number line.
    virtual void ShowLcdInfoLines(const QString& line1, const QString& line2, const QString& nameLine,
                                  const QString& numberLine)
    {
        (void)line1;
        (void)line2;
        (void)nameLine;
        (void)numberLine;
    }
    // A call rings: the dial-pad button shows its normal look again and the
    // pop-up keypad is hidden.
    virtual void ReleaseDialPad() { }
    // The connected-call list: the row of the number, else (callId not 0)
    // of the call id, added or updated. videoPicture 0 marks a video call,
    // another value removes the mark; partyPicture 1 an outside-line call,
    // 0 an internal one; -1 leaves either as it is. A name that is empty or
    // the "com_unknown" text shows the number.
    virtual void UpdateCallListItem(uint32_t callId, const QString& number, int videoPicture,
                                    int partyPicture, const QString& name)
    {
        (void)callId;
        (void)number;
        (void)videoPicture;
        (void)partyPicture;
        (void)name;
    }
    // The first row of the number, else of the call id, goes.
    virtual void RemoveCallListItem(uint32_t callId, const QString& number)
    {
        (void)callId;
        (void)number;
    }
    // The list panel shows the connected calls (true) or the favourites.
    virtual void ShowListPanel(bool connectedCalls) { (void)connectedCalls; }
    // The call pop-up: shown for a call (toFront: also raised above the
    // other windows; it never takes the keyboard), refreshed (its close
    // check, or the multi-call list), its call list refilled, whether it is
    // shown, and closed (log-out).
    virtual void ShowCallPopup(const QString& number, const QString& name, bool inbound, bool toFront)
    {
        (void)number;
        (void)name;
        (void)inbound;
        (void)toFront;
    }
    virtual void RefreshPopup() { }
    virtual void FillMultiCallList() { }
    virtual bool CallPopupVisible() { return false; }
    virtual void CloseCallPopup() { }
    // At the log-out: the call bar and the desktop dialer close when shown,
    // the headset's link and mute lamps go off.
    virtual void CloseDesktopWindows() { }
};

// One written form of a number for the phonebook's part of the caller-name
// lookup: dial digits that a contact's dial-digit column must equal, or
// (EndsWith) end with. Compared literally.
struct TDialDigitsForm {
    QString Digits;
    bool EndsWith = false;
};

// A contact as the instant-messaging plug-in's contact commands carry it
// (its five texts, in this order).
struct CONTACT_OF_SAMETIME {
    QString Name;
    QString Office;
    QString Number;
    QString Cellular;
    QString HomeTel;
};

namespace vplat {
class Dataset;
}

// The contacts and history window's services.
class ContactsServices {
public:
    virtual ~ContactsServices() = default;
    // The phonebook's dataset ("PhoneBook.cds"), for the lists that offer
    // its numbers (the call bar); nullptr while there is none.
    virtual const vplat::Dataset* PhoneBookDataset() { return nullptr; }
    // The number confirmation dialog for a number, placed at a screen
    // point; true with the confirmed number when it ended with OK. False
    // (number untouched) when cancelled or while the contacts windows
    // cannot show it.
    virtual bool ConfirmNumber(const QString& number, const QPoint& at, QString& confirmed)
    {
        (void)number;
        (void)at;
        (void)confirmed;
        return false;
    }
    // A name typed instead of a number: the number the favourites or the
    // phonebook hold for it (false: none, the text is dialled as it is).
    virtual bool LookupNumberByName(const QString& name, QString& number)
    {
        (void)name;
        (void)number;
        return false;
    }

    // The caller-name lookup's phonebook step: the forms are tried in
    // order; at the first form that one of a contact's five dial-digit
    // columns matches, name := the NAME of the first such contact (table
    // order, whatever the phonebook page's search shows) and true. Forms
    // with empty digits are passed over. False, name untouched, when none
    // matches and while the standard-format batch runs with its item shown
    // (the caller then caches nothing: see the two flags below).
    virtual bool LookupPhonebookName(const std::vector<TDialDigitsForm>& forms, QString& name)
    {
        (void)forms;
        (void)name;
        return false;
    }
    // The phonebook's Make Standard Format item is shown / its batch runs.
    virtual bool IsStandardFormatEnabled() { return false; }
    virtual bool IsFormatRunning() { return false; }

    // A finished call recording for the recordings list: the extension whose
    // call it is, the name shown, the number, the file name without folder
    // and extension, the full path and the outside line.
    virtual void AddRecList(const QString& owner, const QString& name, const QString& number,
                            const QString& fileName, const QString& path, const QString& coLine)
    {
        (void)owner;
        (void)name;
        (void)number;
        (void)fileName;
        (void)path;
        (void)coLine;
    }

    // ---- What the event display asks of the contacts window ----

    // One finished call for the call history (the five values as
    // PhoneWindowServices::PassCallToCallLog has them).
    virtual void AddCallLog(const QString& startKey, const QString& number, const QString& callType,
                            const QString& duration, const QString& coLine)
    {
        (void)startKey;
        (void)number;
        (void)callType;
        (void)duration;
        (void)coLine;
    }
    // The conference page's member list has rows (a room call owns the
    // display), and its emptying when the display goes idle.
    virtual bool ConfCallListHasRows() { return false; }
    virtual void ClearConfCallList() { }
    // A spoken comment being recorded is stopped (as its label's click
    // does); nothing when none is recorded.
    virtual void StopCommentRecording() { }
    // The caller's contact shown from the desktop's address book: the
    // number, the mail profile ("DEFAULT_MFID"), whether it came over an
    // outside line.
    virtual void ShowOutlookContactPopup(const QString& number, const QString& profileId, bool outside)
    {
        (void)number;
        (void)profileId;
        (void)outside;
    }
    // The plug-in's contact commands 1010 (add), 1011 (edit: locate true for
    // the first of the pair, which finds the contact, false for the second,
    // which writes the new values) and 1012 (delete). The dispatcher keeps
    // the pair's state.
    virtual void AddContactFromExternal(const CONTACT_OF_SAMETIME& contact) { (void)contact; }
    virtual void EditContactFromExternal(const CONTACT_OF_SAMETIME& contact, bool locate)
    {
        (void)contact;
        (void)locate;
    }
    virtual void DeleteContactFromExternal(const CONTACT_OF_SAMETIME& contact) { (void)contact; }

    // The log-in with "SyncDatabase" "ON": the last import runs again.
    virtual void SyncDatabaseOnLogin() { }

    // ---- Scheduled calls and conference rooms ----

    // The scheduled-dial timer starts a fresh period (the first registration
    // acknowledgement).
    virtual void RestartScheduleDial() { }
    // The log-out: the scheduled-dial timer stops until the next first
    // acknowledgement.
    virtual void StopScheduleDial() { }
    // The conference page after a room was created: the room number, the
    // direct-dial number, the room number to enter and the access code to
    // enter; ConfRoomAccessCode is the access code the user entered for it.
    virtual void ShowConfRoomFields(const QString& roomNumber, const QString& didNumber,
                                    const QString& enterRoomNumber, const QString& enterAccessCode)
    {
        (void)roomNumber;
        (void)didNumber;
        (void)enterRoomNumber;
        (void)enterAccessCode;
    }
    virtual QString ConfRoomAccessCode() { return QString(); }
    // Information line 1 (room number), 2 (direct-dial number) or 3 (access
    // code) of the conference page.
    virtual void SetConfRoomInfo(int line, const QString& text)
    {
        (void)line;
        (void)text;
    }
    // A member of a conference room joined or left (its line in the page's
    // member list).
    virtual void UpdateConfMemberList(bool joined, const QString& room, const QString& member, int index,
                                      int count)
    {
        (void)joined;
        (void)room;
        (void)member;
        (void)index;
        (void)count;
    }
    // One room of the PBX's room list for the room picker.
    virtual void AddConferenceRoom(const QString& room, bool created, int memberCount)
    {
        (void)room;
        (void)created;
        (void)memberCount;
    }
};

// The messaging and collaboration windows' services.
class MessagingServices {
public:
    virtual ~MessagingServices() = default;

    // ---- The message inbox ----

    // Stores the station's voice-mail count (an empty station is not
    // stored) and answers the sum over every stored station.
    virtual int SetVoiceMailCount(const QString& station, int count)
    {
        (void)station;
        return count;
    }
    // A received station SMS at the top of the SMS inbox, marked new: date
    // "mm/dd/yyyy hh:nn", the name shown, the sender's number, the text.
    // False when nothing was filed (a date text that holds no date).
    virtual bool AddReceivedSMS(const QString& date, const QString& name, const QString& sender,
                                const QString& text)
    {
        (void)date;
        (void)name;
        (void)sender;
        (void)text;
        return true;
    }
    // The voice-mail backup helper has ended (the voice-mail page enables
    // its buttons again and reads its folder anew).
    virtual void VoiceMailBackupEnded() { }

    // ---- SMS and instant messages ----

    // A received fixed-line SMS, marked new and announced.
    virtual void AddReceivedFixedSMS(const QString& date, const QString& name, const QString& number,
                                     const QString& text)
    {
        (void)date;
        (void)name;
        (void)number;
        (void)text;
    }
    // The current fixed-line SMS target was sent (or failed); the window
    // goes on with the next.
    virtual void FixedSMSSent(bool sent) { (void)sent; }
    // One station of the PBX's station list for the SMS station picker.
    virtual void AddStation(const QString& number, const QString& name, int status)
    {
        (void)number;
        (void)name;
        (void)status;
    }
    // An instant message from a station (its number) for the slide-out window.
    virtual void ShowReceivedIM(const QString& sender, const QString& text)
    {
        (void)sender;
        (void)text;
    }
    // The SMS reply window, empty, answering that number (the inbox's
    // reply button).
    virtual void ShowSMSReply(const QString& number) { (void)number; }

    // ---- The group-call window ----

    // A member event of the PBX (end-of-conference indications close it).
    virtual void UpdateMemberStatus(int index, int indication, int type, int callStatus,
                                    const QString& number)
    {
        (void)index;
        (void)indication;
        (void)type;
        (void)callStatus;
        (void)number;
    }
    // The invitation to a group conference from that number.
    virtual void ShowConfInvitation(const QString& number) { (void)number; }
    // The group's name ("conf_grp_not_assigned" when empty).
    virtual void SetGroupName(const QString& name) { (void)name; }
    // A line of the group call's trace ("CONF MSG " and the text).
    virtual void TraceConfMsg(const QString& text) { (void)text; }

    // A missed call for the missed-call inbox: the name shown, the number
    // (its outside-line prefix cut), the CO line and the start.
    virtual void AddMissedCall(const QString& name, const QString& number, const QString& coLine,
                               const QDateTime& start)
    {
        (void)name;
        (void)number;
        (void)coLine;
        (void)start;
    }

    // ---- The inbox and the group call: entries of the windows ----

    // The inbox shown on a page (0 voice mail, 1 SMS, 2 missed calls): the
    // main window's message counters.
    virtual void ShowMessageList(int page) { (void)page; }
    // The log-out: the inbox, the invitation and the conference window
    // close, the voice-mail station list and both member lists empty.
    virtual void CloseMessageWindows() { }
};

// ---- Window sharing: the sharing bar and the viewer ----
class SharingServices {
public:
    virtual ~SharingServices() = default;
    // The sharing bar: connect data for destination 1 or 2 (port 0: direct,
    // the viewer's own port), the end of one destination, and the PBX's go
    // for sending through its relay.
    virtual void StartSharing(int destination, const QString& address, const QString& peer, int port) = 0;
    virtual void StopSharing(int destination) = 0;
    virtual void StartRelayedSending() = 0;
    virtual bool SharingBarVisible() const = 0;
    // The viewer's connection through the PBX's relay: connect to the
    // address and port the PBX named; end it.
    virtual void ConnectViewer(const QString& address, int port) = 0;
    virtual void DisconnectViewer() = 0;
};
extern SharingServices* gSharingServices;

// The local RTP and RTCP ports of the two voice channels (0 until the
// engine has reserved them), reported in the terminal information.
struct VoicePorts {
    uint16_t rtp[2] = {0, 0};
    uint16_t rtcp[2] = {0, 0};
};

// The media engine's entries that the log-in, the session messages and
// the lamp timer call. The voice channels install them when the media
// engine is part of the program. Engine channels are the PBX's channel
// less 1.
class MediaServices {
public:
    virtual ~MediaServices() = default;
    // Engine start at the first log-in; false: the caller tells the user.
    virtual bool InitVoiceEngine(uint32_t localIp, int channelCount) = 0;
    virtual void TerminateVoiceEngine() = 0;
    // The send relay; false when it cannot start (traced by the relay).
    virtual bool StartUdpRelay(uint32_t localIp) = 0;
    virtual void StopUdpRelay() = 0;
    // Playout, sending and SRTP of both voice channels off.
    virtual void StopVoiceChannels() = 0;
    // The ToS byte of voice packets.
    virtual void SetSendTos(uint8_t tos) = 0;
    // The microphone of one engine channel.
    virtual void SetMicMute(int engineChannel, bool mute) = 0;
    virtual VoicePorts GetVoicePorts() = 0;

    // The sound layer's part of a call: tones, rings and levels. Until the
    // sound layer serves them the calls do nothing.
    // The audio path: 1 voice (the voice output device), 2 ring (the ring
    // output device); the wave mixer and the mixer follow the device.
    virtual void SwitchAudioPath(int path) { (void)path; }
    // Level 0..10 of the current path; -1 the PBX's volume step.
    virtual void SetVolumeLevel(int level) { (void)level; }
    // on: the tone of that number (rings included); off: every tone stops.
    virtual void PlayToneByType(bool on, int tone)
    {
        (void)on;
        (void)tone;
    }
    // A key tone file (full path), played once.
    virtual void PlayKeyTone(const QString& file) { (void)file; }

    // The audio devices and levels that companion programs set (commands
    // 122 to 128): a device's speaker volume (level 0..10; keep: leave the
    // current volumes; speakerLine: the speaker line itself), the
    // microphone volume, the mutes (apply: clear the speaker mutes / select
    // the microphone as recording source), a WAV file played on a device
    // and its stop, and the loop-back test between two devices.
    virtual void SetSpeakerDeviceVolume(int device, int level, bool keep, bool speakerLine)
    {
        (void)device;
        (void)level;
        (void)keep;
        (void)speakerLine;
    }
    virtual void SetMicDeviceVolume(int device, int level, bool keep)
    {
        (void)device;
        (void)level;
        (void)keep;
    }
    virtual void SetSpeakerDeviceMute(int device, bool apply)
    {
        (void)device;
        (void)apply;
    }
    virtual void SetMicDeviceMute(int device, bool apply)
    {
        (void)device;
        (void)apply;
    }
    virtual void PlayWaveFileOnDevice(int device, const QString& file)
    {
        (void)device;
        (void)file;
    }
    virtual void StopWaveFile() { }
    virtual void SetLoopbackTest(int inDevice, int outDevice, bool on)
    {
        (void)inDevice;
        (void)outDevice;
        (void)on;
    }
};

extern PhoneWindowServices* gPhoneWindowServices;
extern ContactsServices* gContactsServices;
extern MessagingServices* gMessagingServices;
extern MediaServices* gMediaServices;
