// Network adapters: the adapter table shown by the network dialogs and the
// log-in's adapter choice, the protocol library's adapter arrays, and the
// first log-in's load of the PBX-interface settings.
#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

struct AdapterTableRow {
    QString name;
    QString description;
    QString ip;
    QString mac;
    QString caption;
    QString mask;
};
constexpr int kAdapterTableRows = 11;
constexpr int kAdapterTableMaxAdapters = 9;
extern const QString kDefaultAdapterName; // "Windows Default Adapter"
extern AdapterTableRow gAdapterTable[kAdapterTableRows];

// The protocol library's adapters (count + 1 entries each; the last name is
// the default adapter's).
extern int gAdapterCount;
extern QStringList gAdapterNames;
extern QStringList gAdapterDescs;
extern QStringList gAdapterIps;
extern QStringList gAdapterMacs;
extern std::vector<std::array<uint8_t, 7>> gAdapterMacBytes;
extern int gAdapterIndex;
extern QString gLocalIpText;
extern QString gLocalMacText;
extern uint32_t gNetConnected;

void LoadAdapterTable();
QString FormatMacAddress(const uint8_t* bytes, int count);
void LoadProtocolAdapterTable();
bool IsCurrentAdapterPresent();
// Writes the library's current adapter's name to "NETWORKADAPTER" and its
// description to "REGISTEREDDESCRIPT" where these are empty.
void RememberCurrentAdapter();
void InitGlobalsFromOptions();

// Separators counted as the dialling rules count them: a run counts once,
// and a text that begins or ends with a separator has none.
int CountDotSeparators(const QString& text);
