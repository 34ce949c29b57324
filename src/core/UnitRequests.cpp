#include "core/UnitRequests.h"

#include "core/PbxProtocol.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"

namespace {

// Room the send buffer leaves for the element area: the header, the echo
// element and the station-id element come on top of it.
constexpr int kAreaRoom = kPbxSendBufferSize - kPbxHeaderSize - 4 - 6;

bool gPasswordChangeOpen = false;

} // namespace

void TRequestArea::Put(uint8_t id, const uint8_t* value, int length)
{
    if (length < 0 || length > 255 || m_bytes.size() + 2 + length > kAreaRoom) {
        m_whole = false;
        return;
    }
    m_bytes.append(static_cast<char>(id));
    m_bytes.append(static_cast<char>(length));
    m_bytes.append(reinterpret_cast<const char*>(value), length);
}

void TRequestArea::Put(uint8_t id, const QByteArray& value)
{
    Put(id, reinterpret_cast<const uint8_t*>(value.constData()), static_cast<int>(value.size()));
}

void TRequestArea::PutByte(uint8_t id, uint8_t value)
{
    Put(id, &value, 1);
}

void TRequestArea::PutText(uint8_t id, const QString& text, int maxChars)
{
    // The PBX's texts are 8-bit, as the event processor reads them.
    Put(id, text.left(maxChars).toLatin1());
}

void SendRequest(uint8_t type, const TRequestArea& area)
{
    if (!area.Whole()) {
        AddTrace(QStringLiteral("Request of type %1: an element does not fit; not sent").arg(type));
        return;
    }
    const QByteArray& b = area.Bytes();
    SendPbxMessage(gStationId.load(), type, static_cast<uint16_t>(b.size()),
                   reinterpret_cast<const uint8_t*>(b.constData()), gZaroIpText);
}

void SendPasswordChange(const QString& current, const QString& newPassword)
{
    namespace el = pbx::login;
    // What the PBX is sent is what becomes the log-in password.
    gNewPassword = newPassword.left(kPasswordChangeTextMax);
    gPasswordChangeOpen = true;
    TRequestArea a;
    a.Put(el::kMac, gLocalMac, sizeof gLocalMac);
    a.PutByte(el::kTerminalKind, pbx::kTerminalKindValue);
    a.PutText(el::kUserId, gLoginUserID, kPasswordChangeTextMax);
    a.PutText(el::kCurrentPassword, current, kPasswordChangeTextMax);
    a.PutText(el::kNewPassword, gNewPassword, kPasswordChangeTextMax);
    SendRequest(+pbx::TxType::PasswordChange, a);
}

bool PasswordChangePending()
{
    return gPasswordChangeOpen;
}

void PasswordChangeAnswered(bool accepted, int reason)
{
    if (!gPasswordChangeOpen) {
        AddTrace(QStringLiteral("Password change answer without a request of ours: dropped"));
        return;
    }
    gPasswordChangeOpen = false;
    if (accepted)
        gLoginPassword = gNewPassword;
    else
        AddTrace(QStringLiteral("Password change refused, reason %1").arg(reason));
    gNewPassword.clear();
    ShowPasswordChangeResult(accepted);
}
