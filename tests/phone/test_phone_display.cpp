// The LCD, lamp and status display over a table of model states: the PBX's
// LCD commands and lamp bytes go through the event processor and the LCD
// and lamp models to the on-screen phone and the main window; the "ZARO:"
// line of an acknowledgement; the station label; and the renders of the
// telephone page (call view and idle view) and the on-screen phone with an
// LCD text and lamps lit.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Services.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitLanguage.h"
#include "core/UnitLcd.h"
#include "core/UnitLogin.h"
#include "core/UnitRegister.h"
#include "pbx/TestPbxDisplay.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitPhoneServices.h"
#include "ui/SkinPalette.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"

using namespace testpbx;

namespace {

// The messages built below carry this id, and SetUp stores the same value in gStationId, so they
// count as meant for this phone.
constexpr uint32_t kStation = 0x105;

// Keeps the main window and the on-screen phone alive together, because one LCD or lamp message
// has to show in both. The models behind them (LcdBuffer, gLcd, LedTable, gStationId, gMyNumber)
// are globals, so SetUp resets them by hand and a test can't inherit another test's display.
class Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        phonetest::FreshFolders();
        InstallPhoneWindowServices();
        main = std::make_unique<TFormDialbeamMain>();
        main->show();
        main->ShowAfterLoginLayout();
        phone = CreateFormIPPhone();
        phone->show();
        gStationId = kStation;
        SetLcdMetrics(2); // GRAPHIC: 32 cells a line
        gLcd.cursor = 0;
        // Zero bytes, not blanks: a line written straight into the buffer then ends at its first
        // zero, while a line cleared by a PBX command is padded with blanks to 32 cells.
        memset(LcdBuffer, 0, sizeof LcdBuffer);
        LedTable = TLedTable{};
        gMyNumber = QStringLiteral("205");
    }
    void TearDown() override
    {
        main->close();
        delete FormIPPhone;
        main.reset();
        gPhoneWindowServices = nullptr;
        gStationId = pbx::kUnassignedStationId;
        // The flag is global and outlives the windows, so it is put back after main->close() for
        // the next test.
        gClosing = false;
    }
    // The lamp bytes of one message, then one flash step (the lamp timer).
    void Lamps(std::vector<std::pair<int, uint8_t>> bytes)
    {
        // Lamps the caller leaves out are sent as 0, so each call describes the whole set:
        // Lamps({}) turns off whatever the call before it lit. Lamp numbers must lie in 0 to 71,
        // since the index isn't checked.
        std::vector<uint8_t> all(72, 0);
        for (auto [lamp, byte] : bytes)
            all[lamp] = byte;
        phonetest::FromPbx(LampMessage(kStation, all));
        LampBlinkStep();
    }
    std::unique_ptr<TFormDialbeamMain> main;
    // Not an owning pointer: TearDown deletes the form through the global FormIPPhone, unlike
    // main, which the unique_ptr frees.
    TFormIPPhone* phone = nullptr;
};

TEST_F(Display, LcdCommandsReachEveryLcdLabel)
{
    using namespace lcd;
    struct Case {
        const char* name;
        QByteArray commands;
        // Each expected line is filled up to 32 cells: the 9 characters of "  205 KIM" take 23
        // blanks, and the 11 of " 04/21 MON " stand behind 21.
        QString phone1, phone2; // the on-screen phone: as the PBX placed them
        // Trimming takes the outer blanks only. In the clock case the 13 blanks between PM and 04
        // remain: one after the clock, eleven between the fields and one before the date.
        QString main1, main2;   // the main window: trimmed
    } cases[] = {
        {"two lines", Clear(0) + Text("  205 KIM") + Cursor(32) + Text("RINGING"),
         "  205 KIM" + QString(23, ' '), "RINGING" + QString(25, ' '), "205 KIM", "RINGING"},
        {"an ampersand shows as one", Clear(1) + Text("R&D 300"), "R&D 300" + QString(25, ' '),
         "RINGING" + QString(25, ' '), "R&D 300", "RINGING"},
        {"markup is text", Clear(1) + Text("<b>x</b>"), "<b>x</b>" + QString(24, ' '),
         "RINGING" + QString(25, ' '), "<b>x</b>", "RINGING"},
        {"a date on the right of line 2",
         Clear(0) + Text("IDLE") + MonthDay(0x04, 0x21) + Weekday(0x02) + Show(13, 3),
         "IDLE" + QString(28, ' '), QString(21, ' ') + " 04/21 MON ", "IDLE", "04/21 MON"},
        {"a clock at line 2's left", Clear(2) + HourMinute(0x09, 0x30) + Meridiem('P', 'M') + Show(4, 2),
         "IDLE" + QString(28, ' '), " 09:30 PM " + QString(11, ' ') + " 04/21 MON ", "IDLE",
         "09:30 PM" + QString(13, ' ') + "04/21 MON"},
    };
    for (const Case& c : cases) {
        phonetest::FromPbx(LcdMessage(kStation, c.commands));
        EXPECT_EQ(phone->cxLabelPhoneLCD1->text(), c.phone1) << c.name;
        EXPECT_EQ(phone->cxLabelPhoneLCD2->text(), c.phone2) << c.name;
        EXPECT_EQ(main->LabelLCDInfo0->text(), c.main1) << c.name;
        EXPECT_EQ(main->LabelLCDInfo1->text(), c.main2) << c.name;
        // The globals hold the untrimmed lines, the same text as the on-screen phone; only the
        // main window trims.
        EXPECT_EQ(gLcdLine1, c.phone1) << c.name;
        EXPECT_EQ(gLcdLine2, c.phone2) << c.name;
    }
    // QLabel's text() returns the raw string even when the label draws it as rich text, so the
    // comparisons above would pass for "<b>x</b>" in either format. The format has to be checked
    // by itself.
    for (QLabel* l :
         {phone->cxLabelPhoneLCD1, phone->cxLabelPhoneLCD2, main->LabelLCDInfo0, main->LabelLCDInfo1})
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
}

TEST_F(Display, EmptyFirstLineLeavesTheOnScreenPhone)
{
    phonetest::FromPbx(LcdMessage(kStation, lcd::Clear(0) + lcd::Text("HELLO")));
    // startsWith, because the label holds the line with its padding. It is an assertion since the
    // later check that HELLO stays means nothing if it never arrived.
    ASSERT_TRUE(phone->cxLabelPhoneLCD1->text().startsWith("HELLO"));
    // Line 1 empty: the on-screen phone keeps what it shows; the main window
    // follows.
    gPhoneWindowServices->ShowLcdLines(QString(), QStringLiteral("  LINE 2  "));
    EXPECT_TRUE(phone->cxLabelPhoneLCD1->text().startsWith("HELLO"));
    EXPECT_EQ(main->LabelLCDInfo0->text(), "");
    EXPECT_EQ(main->LabelLCDInfo1->text(), "LINE 2");
}

TEST_F(Display, AcknowledgedPbxAddressShowsOnLineOne)
{
    // What the acknowledgement's element 0x24 leaves in line 1 is shown.
    gZaroIpText = QStringLiteral("10.1.2.3");
    // Copies 5 + 8 = 13 characters without a terminator; the zeros SetUp left behind them end the
    // line. That is why the label is expected without padding, unlike after an LCD command.
    memcpy(LcdBuffer[0], "ZARO:10.1.2.3", 13);
    ShowLcdBuffer();
    EXPECT_EQ(phone->cxLabelPhoneLCD1->text(), "ZARO:10.1.2.3");
    EXPECT_EQ(main->LabelLCDInfo0->text(), "ZARO:10.1.2.3");
}

TEST_F(Display, LampStatesOverEveryWindow)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> bytes;
        // Lamp 36 drives the speaker keys and lamp 37 the hold keys. Lamp 27 drives both its own
        // LED and the conference key, so led27 and confOn agree in every case, while lamp 30 has
        // only its LED checked here.
        bool led27, led30, speaker, hold, confOn;
    } cases[] = {
        {"all dark", {}, false, false, false, false, false},
        {"speaker lit", {{36, LampByte(0, 1)}}, false, false, true, false, false},
        {"hold and conference lit",
         {{36, LampByte(0, 1)}, {37, LampByte(1, 1)}, {27, LampByte(1, 1)}},
         true,
         false,
         true,
         true,
         true},
        {"flashing counts as lit",
         {{30, LampByte(2, 9)}, {27, LampByte(1, 9)}},
         true,
         true,
         false,
         false,
         true},
        {"mode 1 pattern 0 is dark", {{27, 0xE0}}, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        Lamps(c.bytes);
        // Compares pixels with the phone's own lit picture, so it tests what is drawn and not the
        // lamp table.
        auto lit = [this](int lamp) {
            return phone->LampImage(lamp)->pixmap().toImage() == phone->ImageLedOn->pixmap().toImage();
        };
        EXPECT_EQ(lit(27), c.led27) << c.name;
        EXPECT_EQ(lit(30), c.led30) << c.name;
        // No case lights lamp 24, so this catches a lamp picture set at the wrong index.
        EXPECT_FALSE(lit(24)) << c.name;
        // isHidden() tells whether the key itself was hidden. isVisible() would also be false when
        // a parent panel is hidden, which would mix up the lamp state with the view being shown.
        EXPECT_EQ(phone->zwBtnSPKOn->isHidden(), !c.speaker) << c.name;
        EXPECT_EQ(phone->zwBtnSPK->isHidden(), c.speaker) << c.name;
        EXPECT_EQ(main->btnHangup->isHidden(), !c.speaker) << c.name;
        EXPECT_EQ(main->btnAnswer1->isHidden(), c.speaker) << c.name;
        EXPECT_EQ(phone->zwBtnHoldOn->isHidden(), !c.hold) << c.name;
        EXPECT_EQ(main->BtnHoldOn->isHidden(), !c.hold) << c.name;
        EXPECT_EQ(main->btnHold->isHidden(), c.hold) << c.name;
        EXPECT_EQ(main->btnConfOn->isHidden(), !c.confOn) << c.name;
        EXPECT_EQ(gSpeakerOn, c.speaker) << c.name;
    }
}

TEST_F(Display, SpeakerLampSwitchesBetweenTheCallAndIdleViews)
{
    phonetest::FromPbx(LcdMessage(kStation, lcd::Clear(0) + lcd::Text(" 301 KIM")));
    Lamps({});
    ASSERT_TRUE(main->LcdIdleViewShowing());
    // isVisibleTo() takes the panels between the label and the window into account, so it also
    // notices a label that is gone because its parent view is hidden.
    EXPECT_FALSE(main->LabelLCDInfo0->isVisibleTo(main.get()));
    main->ShowLcdIdleView(true); // the idle view empties the lines
    EXPECT_EQ(main->LabelLCDInfo0->text(), "");
    Lamps({{kLampSpeaker, LampByte(0, 1)}});
    EXPECT_FALSE(main->LcdIdleViewShowing());
    EXPECT_EQ(main->LabelLCDInfo0->text(), "301 KIM") << "the last line comes back";
    EXPECT_TRUE(main->LabelLCDInfo0->isVisibleTo(main.get()));
    EXPECT_TRUE(main->AnimateCall->Active());
    // Dark again with a call still in the table: the call view stays.
    gCallInfos[3].dwCallID = 7;
    // The call sits in entry 3 and not in the first one, so looking at the first entry alone would
    // wrongly bring the idle view back.
    Lamps({});
    EXPECT_FALSE(main->LcdIdleViewShowing());
    // SetUp doesn't clear gCallInfos, so the entry is emptied here. The lamp is already dark at
    // this point; it is lit and darkened once more to give the windows a fresh change to act on.
    gCallInfos[3].dwCallID = 0;
    Lamps({{kLampSpeaker, LampByte(0, 1)}});
    Lamps({});
    EXPECT_TRUE(main->LcdIdleViewShowing());
    EXPECT_FALSE(main->AnimateCall->Active());
}

TEST_F(Display, ConferenceLampOffWithThePlainKeyShownChangesNothing)
{
    // The conference pair swaps only on a change the main window can see.
    main->btnConfOn->hide();
    main->btnConf->show();
    main->ShowLampState(kLampConference, false);
    EXPECT_FALSE(main->btnConf->isHidden());
    EXPECT_TRUE(main->btnConfOn->isHidden());
    main->ShowLampState(kLampConference, true);
    EXPECT_TRUE(main->btnConf->isHidden());
    // Repeating a state must not swap the pair back: btnConfOn is still the key on show after the
    // second call.
    main->ShowLampState(kLampConference, true);
    EXPECT_FALSE(main->btnConfOn->isHidden());
}

TEST(DisplayMapping, FlexButtonsOfLamps)
{
    // Lamps 0 to 23 belong to buttons 1 to 24 (lamp + 1) and lamps 48 to 71 to buttons 25 to 48
    // (lamp - 23, so 52 gives 29). The lamps between them, and numbers outside the table, give 0
    // for no button.
    struct Case {
        int lamp, button;
    } cases[] = {{0, 1}, {5, 6}, {23, 24}, {24, 0}, {47, 0}, {48, 25}, {52, 29}, {71, 48}, {72, 0}, {-1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FlexButtonOfLamp(c.lamp), c.button) << c.lamp;
    EXPECT_FALSE(LampLit(9));
    for (uint8_t s : {0, 1, 2})
        EXPECT_TRUE(LampLit(s));
}

TEST_F(Display, StationLabelIsPlainAndColoured)
{
    // Only the exact upper-case BUSY is exchanged for the language text; "Busy" is shown as it
    // came. The empty text without the status flag falls back to the station word and gMyNumber,
    // in the other ink.
    struct Case {
        QString text;
        bool status;
        QString shown;
        QColor ink;
    } cases[] = {
        {"BUSY", true, GetText("lcd_callee_in_busy"), skin::kStationStatusInk},
        {"Busy", true, "Busy", skin::kStationStatusInk},
        {"<i>HOLD</i>", true, "<i>HOLD</i>", skin::kStationStatusInk},
        {"", false, GetText("lcd_station") + " 205", skin::kStationNumberInk},
    };
    for (const Case& c : cases) {
        ShowStationLabel(c.text, c.status);
        EXPECT_EQ(main->LabelMyNumber->text(), c.shown) << c.text.toStdString();
        EXPECT_EQ(main->LabelMyNumber->textFormat(), Qt::PlainText);
        EXPECT_EQ(main->LabelMyNumber->palette().color(QPalette::WindowText), c.ink) << c.text.toStdString();
    }
}

TEST_F(Display, IdleViewAtLogOut)
{
    // Starts from the call view, so that the idle view seen after Logout() is the work of the
    // log-out.
    main->ShowLcdIdleView(false);
    ASSERT_FALSE(main->LcdIdleViewShowing());
    Logout();
    EXPECT_TRUE(main->LcdIdleViewShowing());
    EXPECT_TRUE(main->LabelLCDInfo0->text().isEmpty());
    EXPECT_EQ(main->LabelMyNumber->text(), GetText("lcd_offline"));
}

TEST_F(Display, RecordPictureFollowsTheRecording)
{
    // ImageRecOn and ImageRecOff hold the two source pictures, and ImageRecord shows one of them;
    // comparing pixels tells which.
    auto shows
        = [&](QLabel* image) { return main->ImageRecord->pixmap().toImage() == image->pixmap().toImage(); };
    ASSERT_TRUE(shows(main->ImageRecOff));
    gPhoneWindowServices->ShowRecordingState(true);
    EXPECT_TRUE(shows(main->ImageRecOn));
    gPhoneWindowServices->ShowRecordingState(false);
    EXPECT_TRUE(shows(main->ImageRecOff));
}

// --- renders --------------------------------------------------------------------

TEST_F(Display, RendersOfTheTelephone)
{
    using namespace lcd;
    gMyNumber = QStringLiteral("205");
    ShowStationLabel(QString(), false);
    main->ShowTitleText(QStringLiteral("Vocantra - 205"));
    main->ShowMessageCounter(1, 2);
    main->ShowMessageCounter(3, 1);
    phonetest::FromPbx(LcdMessage(kStation,
                                  Clear(0) + Text(" 301 KIM, MINJI  ") + Cursor(32) + Text(" CONNECTED")
                                      + TimerHourMinute(0x00, 0x01) + TimerSecond(0x58) + Show(3, 3)));
    Lamps({}); // the first step paints every lamp dark
    Lamps({{36, LampByte(0, 1)},
           {37, LampByte(1, 1)},
           {24, LampByte(1, 1)},
           {30, LampByte(1, 1)},
           {33, LampByte(1, 1)}});

    // The call view as the event display shows it during a call.
    main->ShowLcdIdleView(false);
    main->LabelLCDInfo2->setText(QStringLiteral("KIM, MINJI"));
    main->LabelLCDInfo3->setText(QStringLiteral("301"));
    // The lit speaker lamp set this animation going. Hiding it for the still picture keeps the
    // render independent of the frame that happens to be up.
    main->AnimateCall->hide();
    main->ImageCallConnected->show();
    main->zwImageBtnListCallClick();
    QImage img = main->grab().toImage();
    // An assertion, because the probes below use fixed pixel positions that only mean something at
    // this size.
    ASSERT_EQ(img.size(), QSize(423, 306));
    phonetest::SaveRenders(img, QStringLiteral("main_call_panel"));
    skinprobe::ExpectSkinFrame(img, 300);
    // The picture is of the whole window, so panel positions need this offset before they can be
    // looked up in it.
    const QPoint lcd = main->PanelCallMain_LCD->mapTo(main.get(), QPoint(0, 0));
    EXPECT_TRUE(skinprobe::Between(img, lcd + QPoint(200, 100), skin::kLcdPanelBack.lighter(112),
                                   skin::kLcdPanelBack))
        << "the LCD panel's ground";
    EXPECT_FALSE(main->btnHangup->isHidden());
    EXPECT_FALSE(main->BtnHoldOn->isHidden());
    // Some of the LCD line's pixels are white: the text is there.
    const QRect line = main->LabelLCDInfo0->geometry().translated(lcd);
    // Only pixels of exactly the ink colour count, so the smoothed edges of letters don't. The
    // limit of 40 is a low floor that leaves room for different fonts.
    int white = 0;
    for (int x = line.left(); x < line.right(); ++x)
        for (int y = line.top(); y < line.bottom(); ++y)
            white += img.pixelColor(x, y) == skin::kLcdPanelInk;
    EXPECT_GT(white, 40);

    // The idle view with the calendar.
    main->ShowLcdIdleView(true);
    main->ImageBtnCalMouseDown();
    img = main->grab().toImage();
    phonetest::SaveRenders(img, QStringLiteral("main_idle_calendar"));
    main->ImageBtnClockMouseDown();
    // Runs the timer's handler by hand, so the clock is up to date in the picture without waiting
    // for a real tick.
    main->TempTimerTimer();
    phonetest::SaveRenders(main->grab().toImage(), QStringLiteral("main_idle_clock"));

    // The on-screen phone.
    img = phone->grab().toImage();
    ASSERT_EQ(img.size(), QSize(423, 306));
    phonetest::SaveRenders(img, QStringLiteral("ip_phone"));
    skinprobe::ExpectSkinFrame(img, 200);
    auto centre = [this](QWidget* w) { return w->mapTo(phone, w->rect().center()); };
    // The last Lamps() call sent lamp 24 and left out 25, which gives one lit and one dark lamp
    // side by side.
    EXPECT_TRUE(skinprobe::Is(img, centre(phone->LampImage(24)), skin::kLampLitCore, 60)) << "lamp 24 lit";
    EXPECT_TRUE(skinprobe::Is(img, centre(phone->LampImage(25)), skin::kLampDarkCore, 30)) << "lamp 25 dark";
    EXPECT_TRUE(skinprobe::Between(img, phone->PanelPhoneLCD->geometry().topLeft() + QPoint(316, 46),
                                   skin::kLcdGlassTop, skin::kLcdGlassBottom))
        << "the LCD glass";
    // The keys of each row stand on one line, the columns aligned.
    for (int row = 0; row < 4; ++row) {
        // Keys are indexed by digit, so rows 0 to 2 start at keys 1, 4 and 7. The bottom row holds
        // keys 10, 0 and 11 and is measured against key 10.
        const int top = phone->Keys[row == 3 ? 10 : row * 3 + 1]->y();
        for (int i = 0; i < 12; ++i) {
            // Key 5 gives (5 - 1) / 3 = 1, the second row. Key 0 needs its own case, because (0 -
            // 1) / 3 truncates to 0 in C++ and would put it in the top row.
            const int r = i == 0 || i == 10 || i == 11 ? 3 : (i - 1) / 3;
            if (r == row)
                EXPECT_EQ(phone->Keys[i]->y(), top) << i;
        }
    }
}

} // namespace
