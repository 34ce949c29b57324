// TAudioMixer: the mixer component. It opens one mixer device of the sound
// layer (platform/SoundMixer.h: one per sound card), mirrors its
// destination lines, the source lines of each destination (connections)
// and the controls of every line, and sets volumes and mutes addressed by a
// destination index and a connection index (-1: the destination itself).
// Two name tables are filled once at creation: the product names of the
// mixer devices and of the wave-in devices (a card's name, shared by every
// device of the card; the full device names are vplat::SoundInputDevices()).
//
// Differences from the component it replaces, each a mended fault:
//   - the name tables and the value tables of the selection lists are as
//     large as the system's counts (no fixed 33 names or 31 values);
//   - a destination or connection index outside the lists is refused
//     (false), never taken as the destination (the master volume);
//   - SetVolume reports what the system did: true only when every volume
//     asked for was written (a line without a volume control fails) and the
//     mute state asked for holds (a line that cannot be muted counts as
//     unmuted); volumes are clamped to 0..65535;
//   - a source line without a mute control of its own is muted when it is
//     not selected in its destination's recording list; unmuting it selects
//     it (in a single-select list: it alone), muting it takes it out of a
//     multiple-select list and is refused for the one selected source of a
//     single-select list.
//
// UI thread only. Change notices come from the device's descriptors through
// socket notifiers on the creating thread; the line lists are not rebuilt on
// a notice (select the mixer again for fresh lines).
#pragma once
#include "platform/SoundMixer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class TAudioMixer;

// The controls of one line, in the order the device gives them.
class TMixerControls {
public:
    explicit TMixerControls(std::vector<vplat::MixerControl> controls) : m_controls(std::move(controls)) { }
    // nullptr for an index outside 0..GetCount()-1.
    const vplat::MixerControl* GetControl(int index) const;
    int GetCount() const { return int(m_controls.size()); }

private:
    std::vector<vplat::MixerControl> m_controls;
};

// One source line.
class TMixerConnection {
public:
    TAudioMixer* Mixer = nullptr;
    vplat::MixerLine Data;
    std::unique_ptr<TMixerControls> Controls;
};

// The source lines of one destination.
class TMixerConnections {
public:
    TAudioMixer* Mixer = nullptr;
    TMixerConnection* GetConnection(int index) const;
    int GetCount() const { return int(m_items.size()); }
    void Add(std::unique_ptr<TMixerConnection> c) { m_items.push_back(std::move(c)); }

private:
    std::vector<std::unique_ptr<TMixerConnection>> m_items;
};

// One destination line.
class TMixerDestination {
public:
    TAudioMixer* Mixer = nullptr;
    vplat::MixerLine Data;
    std::unique_ptr<TMixerControls> Controls;
    std::unique_ptr<TMixerConnections> Connections;
};

// The destination lines of the open mixer; a line that cannot be read is
// left out, so a list index is the device's index while none failed.
class TMixerDestinations {
public:
    TMixerDestination* GetDestination(int index) const;
    int GetCount() const { return int(m_items.size()); }
    void Add(std::unique_ptr<TMixerDestination> d) { m_items.push_back(std::move(d)); }

private:
    std::vector<std::unique_ptr<TMixerDestination>> m_items;
};

using TMixerChange = std::function<void(TAudioMixer* Sender, int MixerH, int ID)>;

class TAudioMixer : public QObject {
    Q_OBJECT
public:
    explicit TAudioMixer(QObject* owner = nullptr);
    ~TAudioMixer() override;

    // Published.
    uint32_t DriverVersion() const { return m_driverVersion; }
    uint16_t ProductId() const { return m_productId; }
    int NumberOfLine() const { return m_numberOfLine; }
    QString Manufacturer() const { return m_manufacturer; }
    QString ProductName() const { return m_productName; }
    int MixerId() const { return m_mixerId; }
    void SetMixerId(int value);
    TMixerChange OnLineChange;
    TMixerChange OnControlChange;

    // The lists of the open mixer; nullptr while none is open.
    TMixerDestinations* Destinations() const { return m_destinations.get(); }
    int MixerCount() const { return m_mixerCount; }
    int MixerHandle() const { return m_device ? m_device->Handle() : 0; }
    const vplat::MixerCaps& MixerCaps() const { return m_mixerCaps; }
    const std::vector<QString>& MixerNames() const { return m_mixerNames; }
    const std::vector<QString>& WaveInNames() const { return m_waveInNames; }

    void CloseMixer();
    bool SetVolume(int destination, int connection, int leftVol, int rightVol, int mute);
    bool GetMute(int destination, int connection, bool& mute);
    bool SetMute(int destination, int connection, bool mute);
    // The first mixer whose product name equals name (case counts); 0 when none.
    int FindMixerByName(const QString& name) const;
    // The name of wave-in device index; device 0's for an index outside the
    // devices (empty when there is none).
    void WaveInDeviceName(int index, QString& name) const;
    int WaveInDeviceCount() const { return m_waveInCount; }

private:
    struct Line {
        TMixerDestination* destination = nullptr;
        const vplat::MixerLine* data = nullptr;
        const TMixerControls* controls = nullptr;
        int connection = -1;
    };
    bool FindLine(int destination, int connection, Line* line) const;
    bool CanBeMuted(const Line& line) const;
    void WatchChanges();
    void HandleChanges();

    std::unique_ptr<TMixerDestinations> m_destinations;
    int m_mixerCount = 0;
    std::unique_ptr<vplat::MixerDevice> m_device;
    int m_mixerId = -1;
    vplat::MixerCaps m_mixerCaps;
    uint32_t m_driverVersion = 0;
    QString m_manufacturer;
    uint16_t m_productId = 0;
    int m_numberOfLine = 0;
    QString m_productName;
    std::vector<QString> m_mixerNames;
    int m_waveInCount = 0;
    std::vector<QString> m_waveInNames;
    std::vector<QSocketNotifier*> m_notifiers;
};
