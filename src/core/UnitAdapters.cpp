/*
 * Keeps two views of the network adapters and puts the program's globals into their starting
 * state. LoadAdapterTable fills gAdapterTable from the system's list for the dialogs;
 * LoadProtocolAdapterTable fills the parallel gAdapter lists from the protocol library and takes
 * the local address texts from the library's current adapter. IsCurrentAdapterPresent and
 * RememberCurrentAdapter work on gAdapterIndex and those lists, so the protocol load has to come
 * before them. InitGlobalsFromOptions does that load first, then clears the session state and
 * reads the saved settings, storing defaults for some that are empty.
 */
#include "core/UnitAdapters.h"

#include <algorithm>

#include "core/SettingKeys.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "sigtrel/Sigtrel.h"

#include <cstring>

const QString kDefaultAdapterName = QStringLiteral("Windows Default Adapter");
AdapterTableRow gAdapterTable[kAdapterTableRows];

int gAdapterCount = 0;
// These lists share one index, the library's adapter number. After a load each has gAdapterCount +
// 1 entries, the last standing for the default adapter; gAdapterMacBytes has no such extra entry.
QStringList gAdapterNames;
QStringList gAdapterDescs;
QStringList gAdapterIps;
QStringList gAdapterMacs;
std::vector<std::array<uint8_t, 7>> gAdapterMacBytes;
// -1 when the library's current index lies outside the loaded adapters.
int gAdapterIndex = -1;
QString gLocalIpText;
QString gLocalMacText;
uint32_t gNetConnected = 0;

namespace {

QString Cut(const QString& s, int n)
{
    // Cuts before trimming, so the result may be shorter than n but never longer.
    return s.left(n).trimmed();
}

// The system's adapters as the dialogs list them: the loopback is no way
// to a PBX and is left out, as the Windows adapter list leaves it out.
std::vector<sigtrel::Adapter> DialogAdapters(bool* ok)
{
    std::vector<sigtrel::Adapter> out;
    for (auto& a : sigtrel::ListAdapters(ok))
        if (!a.loopback)
            out.push_back(a);
    return out;
}

// A level from 0 to 10: an empty setting gives 5, text that is no number gives 7, and the rest is
// clamped, so "12" gives 10 and "-3" gives 0.
uint8_t LevelSetting(const char* key)
{
    const QString v = ReadSetting(key);
    if (v.isEmpty())
        return 5;
    bool ok = false;
    int n = v.trimmed().toInt(&ok);
    if (!ok)
        n = 7;
    // Clamped before it becomes a byte: "256" must not wrap round to 0.
    return static_cast<uint8_t>(std::clamp(n, 0, 10));
}

} // namespace

QString FormatMacAddress(const uint8_t* bytes, int count)
{
    if (count <= 0 || !bytes)
        return QStringLiteral("00:00:00:00:00:00");
    // At most eight bytes are shown, whatever length the caller reports.
    if (count > 8)
        count = 8;
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(':'));
}

void LoadAdapterTable()
{
    // The trace window's "Adapter Info" lists the library's adapter names.
    Tfmdebug::SetAdapterNameSource(&dllCopyAdapterNames);
    for (auto& r : gAdapterTable)
        r = AdapterTableRow{};
    bool ok = false;
    const auto list = DialogAdapters(&ok);
    // Without a system list the dialogs still get one row to choose, the default adapter without
    // addresses.
    if (!ok) {
        gAdapterTable[0].name = kDefaultAdapterName;
        gAdapterTable[0].caption = kDefaultAdapterName;
        return;
    }
    int row = 0;
    for (const auto& a : list) {
        // Two more rows are written after the adapters, so kAdapterTableRows must be at least
        // kAdapterTableMaxAdapters + 2.
        if (row >= kAdapterTableMaxAdapters)
            break;
        AdapterTableRow& r = gAdapterTable[row++];
        r.name = Cut(QString::fromStdString(a.name), 260);
        r.description = Cut(QString::fromStdString(a.description), 132);
        r.ip = Cut(HostToDotted(a.ip), 16);
        r.mask = Cut(HostToDotted(a.mask), 16);
        r.mac = FormatMacAddress(a.mac, a.macLength);
        r.caption = r.ip + QStringLiteral("(") + r.description + QStringLiteral(")");
    }
    // The default row follows the last adapter and borrows the first one's addresses: with two
    // adapters it is row 2, and row 3 is the blank one after it.
    AdapterTableRow& d = gAdapterTable[row];
    d.name = kDefaultAdapterName;
    d.caption = kDefaultAdapterName;
    d.description = gAdapterTable[0].description;
    d.ip = gAdapterTable[0].ip;
    d.mac = gAdapterTable[0].mac;
    d.mask = gAdapterTable[0].mask;
    // With no adapters d is row 0 itself, so there is nothing to borrow and the fields stay empty.
    if (row == 0) {
        d.description.clear();
        d.ip.clear();
        d.mac.clear();
        d.mask.clear();
    }
    gAdapterTable[row + 1] = AdapterTableRow{};
}

void LoadProtocolAdapterTable()
{
    gAdapterCount = dllGetNetAdapterNum();
    if (gAdapterCount < 0)
        gAdapterCount = 0;
    gAdapterNames = QStringList();
    gAdapterDescs = QStringList();
    gAdapterIps = QStringList();
    gAdapterMacs = QStringList();
    for (int i = 0; i <= gAdapterCount; ++i) {
        gAdapterNames << QString();
        gAdapterDescs << QString();
        gAdapterIps << QString();
        gAdapterMacs << QString();
    }
    gAdapterMacBytes.assign(gAdapterCount, std::array<uint8_t, 7>{});
    for (int i = 0; i < gAdapterCount; ++i) {
        char name[256] = {};
        char desc[256] = {};
        uint32_t ip = 0;
        uint8_t mac[6] = {};
        // A skipped adapter keeps its blank entries, so the later ones still sit at the library's
        // index.
        if (dllGetNetAdapterInfo(i, name, desc, &ip, mac) != 0 || name[0] == 0)
            continue;
        gAdapterNames[i] = QString::fromLocal8Bit(name);
        gAdapterDescs[i] = QString::fromLocal8Bit(desc);
        // Six bytes are copied; the seventh stays 0 from the assign above.
        memcpy(gAdapterMacBytes[i].data(), mac, 6);
        gAdapterMacs[i] = FormatMacAddress(mac, 6);
        gAdapterIps[i] = HostToDotted(ip);
    }
    gAdapterNames[gAdapterCount] = kDefaultAdapterName;
    gAdapterIndex = dllGetCurNetAdapterIndex();
    if (gAdapterIndex >= 0 && gAdapterIndex < gAdapterCount) {
        gLocalIpText = gAdapterIps[gAdapterIndex];
        gLocalMacText = gAdapterMacs[gAdapterIndex];
        gNetConnected = static_cast<uint32_t>(dllCheckNetIFConnected(gAdapterIndex));
    } else {
        gAdapterIndex = -1;
    }
}

bool IsCurrentAdapterPresent()
{
    bool ok = false;
    // Takes the unfiltered list, so a loopback adapter counts as present here, unlike in the
    // dialogs' table.
    const auto list = sigtrel::ListAdapters(&ok);
    if (!ok || gAdapterIndex < 0 || gAdapterIndex >= gAdapterNames.size())
        return false;
    for (const auto& a : list)
        if (QString::fromStdString(a.name).trimmed() == gAdapterNames[gAdapterIndex])
            return true;
    return false;
}

void RememberCurrentAdapter()
{
    if (gAdapterIndex < 0 || gAdapterIndex >= gAdapterNames.size())
        return;
    // Each setting is filled just while it is empty, so a stored choice is never overwritten.
    if (ReadSetting(ipkts::NETWORKADAPTER).isEmpty())
        WriteSetting(ipkts::NETWORKADAPTER, gAdapterNames[gAdapterIndex]);
    if (ReadSetting(ipkts::REGISTEREDDESCRIPT).isEmpty() && gAdapterIndex < gAdapterDescs.size())
        WriteSetting(ipkts::REGISTEREDDESCRIPT, gAdapterDescs[gAdapterIndex]);
}

int CountDotSeparators(const QString& text)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('.')))
        return 0;
    int runs = 0;
    bool inRun = false;
    for (QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (!inRun)
                ++runs;
            inRun = true;
        } else
            inRun = false;
    }
    return runs;
}

void InitGlobalsFromOptions()
{
    LoadProtocolAdapterTable();

    // A fresh start: the session (calls, counters, media flags) and the
    // registration cycle by construction; the receive slot, the LCD's two
    // lines and cursor and the connection mode's system address by hand,
    // since their neighbours live on.
    gSession = {};
    gRegistrationCycle = {};
    gRecvThreadMode.store(0);
    gPendingMsgLen.store(0);
    gRecvMisses.store(0);
    gSigPort = dllPktRxGetSigPort();
    gSystemAddr = 0;
    gLcdCursor = 0;

    gVolumeLevel = LevelSetting(ipkts::CURRENTVOLLEVEL);
    gCoVolumeLevel = LevelSetting(ipkts::CURRENTCOVOLLEVEL);

    if (ReadSetting(ipkts::REMOTEMODE).isEmpty())
        WriteSetting(ipkts::REMOTEMODE, QStringLiteral("LOCAL"));

    gZaroMacText = ReadSetting(ipkts::ZAROMACADDRESS);

    gZaroIpText = ReadSetting(ipkts::ZAROIPADDRESS);
    // An address without exactly three separators is treated as not set, which also leaves
    // gStunWanted false below.
    if (!gZaroIpText.isEmpty() && CountDotSeparators(gZaroIpText) != 3)
        gZaroIpText.clear();
    if (!gZaroIpText.isEmpty()) {
        gZaroIp = DottedToHost(gZaroIpText);
        gStunWanted = true;
    } else {
        gZaroIp = 0;
        gStunWanted = false;
    }

    gResetCountText = ReadSetting(ipkts::RESETCOUNT);

    if (ReadSetting(ipkts::RINGDOWNNUMBER).isEmpty())
        WriteSetting(ipkts::RINGDOWNNUMBER, QStringLiteral("8"));

    const char* const ringKeys[] = {ipkts::RINGFILE1, ipkts::RINGFILE2, ipkts::RINGFILE3, ipkts::RINGFILE4};
    for (int i = 0; i < 4; ++i) {
        // An empty entry gets its numbered default, so i = 0 stores the path of ring1.wav.
        if (ReadSetting(ringKeys[i]).isEmpty())
            WriteSetting(ringKeys[i], AppFile(QStringLiteral("\\Sound\\ring%1.wav").arg(i + 1)));
    }

    // Zeroed first so that a shorter number leaves nothing of an earlier one behind; at most 15
    // bytes are copied.
    memset(gDeviceNumber, 0, sizeof gDeviceNumber);
    const QByteArray device = ReadSetting(ipkts::DEVICENUMBER).toLatin1().left(15);
    memcpy(gDeviceNumber, device.constData(), device.size());

    gKeyElementKind = 1;

    const QString line = ReadSetting(ipkts::LCDLINE_TYPE);
    // An empty setting counts as GRAPHIC and passes 2; any other text passes 1.
    SetLcdMetrics(line.isEmpty() || line == QLatin1String("GRAPHIC") ? 2 : 1);

    memset(LcdBuffer[0], 0, sizeof LcdBuffer[0]);
    memset(LcdBuffer[1], 0, sizeof LcdBuffer[1]);
}
