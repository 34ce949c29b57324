/*
 * Turns a record request into a message to the PBX, and the end of a recording into a named WAV
 * file and a row in the recordings list. RecordCallOnOff settles the party on its stop path, gets
 * a free name from RecordingFileName, closes the file through SetRecording and then adds the row.
 * Party, line and owner travel in the globals defined here, so they must be set before the stop.
 */
#include "core/UnitCallRecord.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallerName.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "media/UnitCallRecording.h"

#include <QFile>

QString gRecordCallNumber;
QString gRecordCallCoLine;
QString gRecordOwner;
QString gRecordPartyNumber;
QString gRecordPartyCoLine;

namespace {

// The engine channel whose far end a receive-only recording takes: the
// PBX's channel less 1, the first one while both are up.
int ReceiveChannel()
{
    // Mask 1 gives channel 0 and mask 2 gives channel 1; mask 3 needs its own case because 3 - 1
    // would give 2.
    const int mask = gVoiceChannels.load();
    return mask == 3 ? 0 : mask - 1;
}

QString SanitizedParty(QString text)
{
    for (QChar& c : text)
        if (QStringView(u"\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    return text;
}

} // namespace

QString RecordingFileName(const QString& party, const QDateTime& when)
{
    const QString base
        = SanitizedParty(party + QLatin1Char('_') + when.toString(QStringLiteral("yyyyMMddHHmmss")));
    QString name = base;
    // Each try starts again from base, so the names run base, base_2, base_3 and the counters do
    // not pile up.
    for (int i = 2; QFile::exists(RecordingFolderFile(name + QStringLiteral(".wav"))); ++i)
        name = base + QLatin1Char('_') + QString::number(i);
    return name;
}

void SetRecording(bool start, const QString& name, bool ownCall)
{
    if (start) {
        if (gVoiceChannels.load() == 0)
            return;
        gRecording = 1;
        if (gPhoneWindowServices)
            gPhoneWindowServices->ShowRecordingState(true);
        if (ownCall)
            StartCallRecording();
        else
            StartReceiveRecording(ReceiveChannel());
        return;
    }
    gRecording = 0;
    if (gPhoneWindowServices)
        gPhoneWindowServices->ShowRecordingState(false);
    const QString file = RecordingFolderFile(name + QStringLiteral(".wav"));
    if (ownCall)
        StopCallRecording(file);
    else
        StopReceiveRecording(ReceiveChannel(), file);
}

void RecordCallOnOff(bool start)
{
    if (start) {
        if (gVoiceChannels.load() != 0 && gRecording != 1)
            SendPbxMessage(gStationId.load(), +pbx::TxType::RecordRequest, 0, nullptr, gZaroIpText);
        return;
    }
    // The party of the PBX's recording replaces the number and line before its own globals are
    // cleared, because the file name and the list row below read the gRecordCall pair.
    if (gPbxRecording.load()) {
        if (!gRecordPartyNumber.isEmpty()) {
            gRecordCallNumber = gRecordPartyNumber;
            gRecordCallCoLine = gRecordPartyCoLine;
        }
        SetPbxRecording(false, gPbxRecordingOwnCall.load());
        gRecordPartyNumber.clear();
        gRecordPartyCoLine.clear();
    }
    if (!gRecording)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    QString party = gRecordCallNumber;
    // The fallback is written back to the global, so the name lookup and the list row use the same
    // text: the line, such as "CO 1", or "Unknown".
    if (party.isEmpty()) {
        gRecordCallNumber = gRecordCallCoLine.isEmpty() ? QStringLiteral("Unknown") : gRecordCallCoLine;
        party = gRecordCallNumber;
    }
    party = party.trimmed();
    const QString fileName = RecordingFileName(party, now);
    SetRecording(false, fileName, gPbxRecordingOwnCall.load());
    QString shown = party;
    QString name;
    if (LookupCallerName(shown, gRecordCallNumber, gRecordCallCoLine.isEmpty()))
        name = shown.trimmed();
    else
        name = gRecordCallNumber.isEmpty() ? GetText(QStringLiteral("com_unknown")) : gRecordCallNumber;
    if (gRecordOwner.isEmpty())
        gRecordOwner = gMyNumber;
    AddTrace(QStringLiteral("Recording finished: ") + fileName);
    if (gContactsServices)
        gContactsServices->AddRecList(gRecordOwner, name, gRecordCallNumber, fileName,
                                      RecordingFolderFile(fileName + QStringLiteral(".wav")),
                                      gRecordCallCoLine);
    // Cleared so that the next recording does not go under this owner.
    gRecordOwner.clear();
}
