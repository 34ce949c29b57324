/*
 * Turns records received on the companion socket into actions of the terminal.
 * HandleCompanionFrame picks a decoder by the frame's kind, and a record that decodes goes on to
 * the handler for a call, a numbered command or a contact command. The handlers mostly pass its
 * values to key events, request senders or the media and contacts services, whose pointers are
 * tested before use. Some state outlives a record: the server, the flag pairing the two halves of
 * a contact edit, and the group-call list, which commands 120 and 121 fill over several records
 * before another one sends it.
 */
#include "core/UnitCompanion.h"

#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallRecord.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConference.h"
#include "core/UnitDialRules.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRequests.h"
#include "media/UnitCallRecording.h"
#include "media/UnitTones.h"
#include "platform/AppPaths.h"
#include "platform/CompanionSocket.h"
#include "qvrtp/Gipsve.h"

#include <QFile>
#include <QFileInfo>
#include <exception>
#include <memory>

namespace {

// Outside StartCompanionServer, non-null means that Listen once succeeded, not that the socket
// still listens, so the checks below also ask IsListening.
std::unique_ptr<vplat::CompanionServer> gServer;
// Flips on each 1011, so the first edit of a pair passes true and the second false. Commands 1010
// and 1012 set it back to true, which drops a half-finished pair.
bool gContactEditFirst = true;

// Texts of the records are 8-bit characters in the system code page.
QString Text(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

// The number a group-call command adds: dialled form, dial characters only.
QString MemberNumber(const QString& text)
{
    return CleanDialString(ComposeDialString(text, QString(), false));
}

// The recording a comment may be put in front of: a name or path that
// resolves inside the recordings folder. Empty when it does not.
QString RecordingTarget(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // The name "x" is only a placeholder to get a full path from; absolutePath keeps the folder
    // part, and no such file has to exist.
    const QString folder = QFileInfo(RecordingFolderFile(QStringLiteral("x"))).absolutePath();
    const QString path = QFileInfo(text).isAbsolute() ? text : folder + QLatin1Char('/') + text;
    // Relative names are checked too, because one like "../a.wav" can leave the folder after
    // joining. isFile then turns away folders and names that do not exist.
    if (!vplat::IsInsideFolder(folder, path) || !QFileInfo(path).isFile())
        return QString();
    return path;
}

void CommentCommand(int value, const QString& text)
{
    switch (value) {
    case 0:
        gCommentRecording = false;
        StopMicRecording();
        return;
    case 1:
        SetCommentRecording(false, QString(), false);
        return;
    case 2: {
        // A refused target ends in the same call as value 1, so a bad name still switches comment
        // recording off and only the attachment is lost.
        const QString target = RecordingTarget(text);
        if (target.isEmpty()) {
            AddTrace(
                QStringLiteral("Command 101: not a recording of the recordings folder; comment not kept"));
            SetCommentRecording(false, QString(), false);
            return;
        }
        SetCommentRecording(false, target, true);
        return;
    }
    default:
        return;
    }
}

// The texts are taken by position, so a new order in the record must be matched here. Commands
// 1002 and 1003 use text 0 for the number to dial, not for a name.
CONTACT_OF_SAMETIME ContactOf(const vplat::ContactCommand& c)
{
    CONTACT_OF_SAMETIME r;
    r.Name = Text(c.texts[0]);
    r.Office = Text(c.texts[1]);
    r.Number = Text(c.texts[2]);
    r.Cellular = Text(c.texts[3]);
    r.HomeTel = Text(c.texts[4]);
    return r;
}

// The engine call is an argument and has finished before this body runs, so the last error read
// here belongs to it. Another engine call placed before the read could replace that error.
void TraceEngine(const char* call, int result)
{
    AddTrace(QStringLiteral("%1 = %2, last error %3")
                 .arg(QLatin1String(call))
                 .arg(result)
                 .arg(_GIPSVE_GetLastError()));
}

} // namespace

bool StartCompanionServer(QObject* context)
{
    // A repeated start is harmless. A server that exists but has stopped listening falls through
    // and is replaced.
    if (gServer && gServer->IsListening())
        return true;
    // The assignment destroys any earlier server before Listen runs, so the old object is gone by
    // the time the new one asks for the socket.
    gServer = std::make_unique<vplat::CompanionServer>(context, &HandleCompanionFrame);
    if (gServer->Listen())
        return true;
    // Dropping the failed server lets a later start try afresh and leaves StopCompanionServer
    // nothing to close.
    gServer.reset();
    return false;
}

void StopCompanionServer()
{
    if (!gServer)
        return;
    gServer->Close();
    gServer.reset();
}

bool CompanionServerListening()
{
    return gServer && gServer->IsListening();
}

void HandleCompanionFrame(const vplat::CompanionFrame& frame)
{
    // Whatever an action raises stays here; the sender is never told.
    try {
        switch (frame.kind) {
        case vplat::kCallRequestKind:
            // A decoder gives an empty result for a record it refuses; the record then ends here
            // without any action.
            if (const auto r = vplat::DecodeCallRequest(frame.record))
                ProcessCallRequest(*r);
            break;
        case vplat::kExternalCommandKind:
            if (const auto c = vplat::DecodeExternalCommand(frame.record))
                ProcessExternalCommand(*c);
            break;
        case vplat::kContactCommandKind:
            if (const auto c = vplat::DecodeContactCommand(frame.record))
                ProcessSametimeCommand(*c);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        AddTrace(QStringLiteral("Companion record %1 failed: %2")
                     .arg(frame.kind)
                     .arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        AddTrace(QStringLiteral("Companion record %1 failed").arg(frame.kind));
    }
}

void ProcessCallRequest(const vplat::CallRequest& r)
{
    // Only dialling: key presses cannot be asked for this way.
    if (r.mode != kBtnModeDialKeys && r.mode != kBtnModeDialString)
        return;
    SendKeyEvent(r.mode, 0, Text(r.number), r.playTone, r.kind, r.outsideLine, Text(r.outsideLineText));
}

void ProcessExternalCommand(const vplat::ExternalCommand& c)
{
    const auto& v = c.values;
    const QString t1 = Text(c.texts[0]);
    const QString t2 = Text(c.texts[1]);
    const QString t3 = Text(c.texts[2]);
    const QString t4 = Text(c.texts[3]);
    switch (c.command) {
    case 100:
        SetCommentRecording(true, QString(), false);
        break;
    case 101:
        CommentCommand(v[0], t1);
        break;
    case 103:
        // Both spellings mean everyone and send an empty recipient with the flag true. Otherwise
        // the two texts are joined without a separator: "10" and "23" address "1023".
        if (t1 == QLatin1String("ALL STATION") || t1 == QLatin1String("*"))
            SendTextMessage(QString(), t4, true);
        else
            SendTextMessage(t1 + t2, t4, false);
        break;
    case 104:
        SendConfRoomCreate(t1, v[0]);
        break;
    case 105:
        SelectAudioDevices(v[0], v[1], v[2]);
        break;
    case 106:
        SendConfRoomCancel(v[0], t1);
        break;
    case 107:
        SendPasswordChange(t1, t2);
        break;
    case 108:
        BackupVoiceFiles(t1, t2, v[0], t3);
        break;
    case 109:
        SendVoiceMailDelete(t1);
        break;
    case 110:
        AddTrace(QStringLiteral("110 Logoutandterminate"));
        break;
    case 111:
        // Only 0 and 1 act; another value is ignored, not taken as off. Commands 112 and 119 keep
        // the same rule, while the media commands below treat everything but 1 as off.
        if (v[0] == 1 || v[0] == 0)
            RecordCallOnOff(v[0] == 1);
        break;
    case 112:
        if (v[0] == 1 || v[0] == 0)
            SetIpBridge(v[0] == 1);
        break;
    case 113:
        RequestConferenceRoomList();
        break;
    case 114:
        RequestElement35();
        break;
    case 115:
        RequestElement26();
        break;
    case 116:
        RequestElement24();
        break;
    case 117:
        SendDialStringNow(t1);
        break;
    case 118:
        SendCodecPreference(static_cast<uint8_t>(v[0]));
        break;
    case 119:
        if (v[0] == 1 || v[0] == 0)
            SendConferenceAnswer(v[0] == 1);
        break;
    case 120:
        SetGroupCallMembers(c);
        break;
    case 121:
        AddLateGroupCallMembers(c);
        break;
    case 122:
        if (gMediaServices)
            gMediaServices->SetSpeakerDeviceVolume(v[0], v[1], v[2] == 1, v[3] == 1);
        break;
    case 123:
        if (gMediaServices)
            gMediaServices->SetMicDeviceVolume(v[0], v[1], v[2] == 1);
        break;
    case 124:
        if (gMediaServices)
            gMediaServices->SetSpeakerDeviceMute(v[0], v[1] == 1);
        break;
    case 125:
        if (gMediaServices)
            gMediaServices->SetMicDeviceMute(v[0], v[1] == 1);
        break;
    case 126:
        if (gMediaServices)
            gMediaServices->PlayWaveFileOnDevice(v[0], t1);
        break;
    case 127:
        if (gMediaServices)
            gMediaServices->StopWaveFile();
        break;
    case 128:
        if (gMediaServices)
            gMediaServices->SetLoopbackTest(v[0], v[1], v[2] == 1);
        break;
    case 130:
        if (gMediaServices) {
            // Both voice channels get the same state, so the mute holds whichever of them carries
            // the call.
            gMediaServices->SetMicMute(0, v[0] == 1);
            gMediaServices->SetMicMute(1, v[0] == 1);
        }
        break;
    case 131:
        if (gMediaServices)
            gMediaServices->PlayToneByType(false, 0);
        break;
    case 132:
        PlayFileToCall(v[0] == 1, t1, v[1] == 1);
        break;
    case 133:
        SendFixedLineSms(t1, t4, t2);
        break;
    default:
        // 102, 129, 134 and numbers outside the table do nothing.
        break;
    }
}

void ProcessSametimeCommand(const vplat::ContactCommand& c)
{
    switch (c.code) {
    case 1001:
        SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 1);
        break;
    case 1002:
    case 1003:
        // The two commands differ only in the button kind: 1002 places a plain call, 1003 an
        // unscreened transfer.
        SendKeyEvent(kBtnModeDialKeys, 0, NumberAfterColon(Text(c.texts[0])), 1,
                     c.code == 1002 ? kBtnKindPlain : kBtnKindTransferUnscreened);
        break;
    case 1010:
        if (gContactsServices)
            gContactsServices->AddContactFromExternal(ContactOf(c));
        gContactEditFirst = true;
        break;
    case 1011:
        if (gContactsServices)
            gContactsServices->EditContactFromExternal(ContactOf(c), gContactEditFirst);
        // The flag moves even when the contacts service is absent, so the pairing follows the
        // records received and not the edits carried out.
        gContactEditFirst = !gContactEditFirst;
        break;
    case 1012:
        if (gContactsServices)
            gContactsServices->DeleteContactFromExternal(ContactOf(c));
        gContactEditFirst = true;
        break;
    default:
        break;
    }
}

QString NumberAfterColon(const QString& text)
{
    // Only the first colon splits: "a:12:34" gives "12:34". Text without a colon is returned
    // untrimmed.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 ? text : TrimLowChars(text.mid(colon + 1));
}

void SetGroupCallMembers(const vplat::ExternalCommand& c)
{
    switch (c.values[0]) {
    case 0:
        // Clearing first puts the own number into slot 0. AddLateInvitee looks for it there and
        // refuses additions when another number holds that slot.
        gConfMembers.Clear();
        gConfMembers.AddInvitee(1, gMyNumber);
        break;
    case 1:
        // Text without any dial characters cleans to an empty number, which would otherwise take
        // up a slot.
        if (const QString number = MemberNumber(Text(c.texts[0])); !number.isEmpty())
            gConfMembers.AddInvitee(1, number);
        break;
    case 2:
        SendGroupCallInvite(gConfMembers);
        break;
    default:
        break;
    }
}

void AddLateGroupCallMembers(const vplat::ExternalCommand& c)
{
    // There is no value 0 as in command 120, since clearing here would lose the members of the
    // running call.
    if (c.values[0] == 1) {
        if (const QString number = MemberNumber(Text(c.texts[0])); !number.isEmpty())
            gConfMembers.AddLateInvitee(1, number);
    } else if (c.values[0] == 2) {
        SendGroupCallAddMembers(gConfMembers);
    }
}

void PlayFileToCall(bool on, const QString& file, bool mix)
{
    // Channel 1 only while the second voice channel alone is up.
    const int channel = gVoiceChannels.load() == 2 ? 1 : 0;
    constexpr int kAllChannels = -1;
    // Stopping ends both the local playback and the one fed in as microphone; file and mix are not
    // used.
    if (!on) {
        TraceEngine("GIPSVE_StopPlayingFile", _GIPSVE_StopPlayingFile(channel));
        TraceEngine("GIPSVE_StopPlayingFileAsMicrophone", _GIPSVE_StopPlayingFileAsMicrophone(kAllChannels));
        return;
    }
    // A file still being fed to the microphone is stopped in both places first, so that the new
    // one replaces it at both ends.
    if (_GIPSVE_IsPlayingFileAsMicrophone(kAllChannels) == 1) {
        TraceEngine("GIPSVE_StopPlayingFile", _GIPSVE_StopPlayingFile(channel));
        TraceEngine("GIPSVE_StopPlayingFileAsMicrophone", _GIPSVE_StopPlayingFileAsMicrophone(kAllChannels));
    }
    // The named array keeps the path's bytes alive for both play calls below.
    const QByteArray path = QFile::encodeName(file);
    // Results are traced but not acted on: if local playback fails, the far end is still tried.
    // The mix flag affects the microphone side only.
    TraceEngine("GIPSVE_PlayPCM_Ex", _GIPSVE_PlayPCM_Ex(channel, path.constData(), 0, 1, 1.0f, 0, 0));
    TraceEngine("GIPSVE_PlayPCMAsMicrophone_Ex",
                _GIPSVE_PlayPCMAsMicrophone_Ex(kAllChannels, path.constData(), mix ? 1 : 0, 0, 1, 1.0f));
}

bool ContactEditIsFirst()
{
    return gContactEditFirst;
}
