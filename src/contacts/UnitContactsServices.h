// The contacts window's side of the services the terminal core calls: the
// phonebook's answers to the caller-name lookup and the dialler, the call
// log's finished calls, the recordings list's new recordings and its
// spoken comment's stop, the scheduled calls' timer restart, the
// standard-format flags, the conference rooms' answers, and the instant-messaging plug-in's contact
// commands. Each call goes to FormToolbarWin (FormMakeStandardFormat for
// the batch's flag) and does without while that window does not exist.
#pragma once
#include "core/Services.h"

class TContactsServices : public ContactsServices {
public:
    bool LookupNumberByName(const QString& name, QString& number) override;
    bool LookupPhonebookName(const std::vector<TDialDigitsForm>& forms, QString& name) override;
    bool IsStandardFormatEnabled() override;
    bool IsFormatRunning() override;
    void AddContactFromExternal(const CONTACT_OF_SAMETIME& contact) override;
    void EditContactFromExternal(const CONTACT_OF_SAMETIME& contact, bool locate) override;
    void DeleteContactFromExternal(const CONTACT_OF_SAMETIME& contact) override;
    const vplat::Dataset* PhoneBookDataset() override;
    bool ConfirmNumber(const QString& number, const QPoint& at, QString& confirmed) override;
    void SyncDatabaseOnLogin() override;

    void AddCallLog(const QString& startKey, const QString& number, const QString& callType,
                    const QString& duration, const QString& coLine) override;
    void AddRecList(const QString& owner, const QString& name, const QString& number, const QString& fileName,
                    const QString& path, const QString& coLine) override;
    void StopCommentRecording() override;
    void RestartScheduleDial() override;
    void StopScheduleDial() override;

    bool ConfCallListHasRows() override;
    void ClearConfCallList() override;
    void ShowConfRoomFields(const QString& roomNumber, const QString& didNumber,
                            const QString& enterRoomNumber, const QString& enterAccessCode) override;
    QString ConfRoomAccessCode() override;
    void SetConfRoomInfo(int line, const QString& text) override;
    // The member's state as IsStation, its index and the count as Position
    // and Count; the room is not shown.
    void UpdateConfMemberList(bool joined, const QString& room, const QString& member, int index,
                              int count) override;
    void AddConferenceRoom(const QString& room, bool created, int memberCount) override;
    void ShowOutlookContactPopup(const QString& number, const QString& profileId, bool outside) override;
};

// Points gContactsServices at the program's one TContactsServices.
void InstallContactsServices();
