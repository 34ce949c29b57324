// The names of every stored setting, one table per section: the
// PBX-interface settings ("IPKTS" of zaro.ini, keys beginning "FLEX" in
// flex.ini), the user options ("OPTION_DATA"), the log-in profiles
// ("PROFILE") and the remembered log-in values ("LOGIN"). Each constant is
// spelled as its key (ipkts::ZAROIPADDRESS is "ZAROIPADDRESS"), so a key
// cannot be misspelt at one place and right at another.
#pragma once

namespace settings {

// Keeps the name of each stored setting in one place by holding the keys in list macros and
// letting the preprocessor turn every entry into a string constant. A list macro takes another
// macro, X, and applies it to its entries; here X is the one that declares a constant, and each
// list is expanded inside the namespace of its section. The code has no functions and no state
// that changes: everything is fixed at compile time. Order matters in the header, since the
// declaring macro and the lists must come before the expansions, and the declaring macro is
// removed after the last one. The list macros stay defined, so an including file can expand them
// with an X of its own.
inline constexpr char kIpkts[] = "IPKTS";
// Goes with the keys in namespace optiondata. Nothing in the types ties a section to its keys:
// both are plain char arrays, so the compiler accepts optiondata::MAIN_X together with kIpkts just
// as readily. A caller has to pair them itself, kIpkts with ipkts, kOptionData with optiondata,
// kProfile with profiles and kLogin with loginstore.
inline constexpr char kOptionData[] = "OPTION_DATA";
// Names the section, and must not be confused with profiles::Profile, which is the start of a key
// inside it. The two texts, "PROFILE" and "Profile", differ only in case, so a mix-up is easy to
// overlook when reading a call. The pair kProfile and profiles::CurrentProfileName addresses the
// profile in use.
inline constexpr char kProfile[] = "PROFILE";
// The section names are written out by hand because constant and text differ here, kLogin against
// "LOGIN". That lets the constant be renamed without touching stored data, which is not so for the
// keys: there the name is the text. Changing the text in quotes, for either kind, makes the
// program look in a different place, and values saved under the former text are no longer found.
inline constexpr char kLogin[] = "LOGIN";

} // namespace settings

// Declares one key from one word: VOCANTRA_SETTING_KEY(PAUSETIME) becomes inline constexpr char
// PAUSETIME[] = "PAUSETIME"; with the # operator supplying the quotes. The semicolon is part of
// the macro because the lists put nothing between their entries. As the word also becomes an
// identifier, a key with a space, a hyphen or a leading digit cannot go through it. inline gives
// the whole program one shared array however many source files include the header. The array type
// keeps the length known at compile time, here 10 with the closing zero.
#define VOCANTRA_SETTING_KEY(key) inline constexpr char key[] = #key;

// "IPKTS": the PBX interface, dialling, levels, devices, ring files, pop-ups.
// SIGNALPORT .. SRTPWRAPKEY are this program's own (the protocol library's
// ports, multicast group and STUN switch; the SRTP wrap key).
#define VOCANTRA_IPKTS_KEYS(X)                                                                               \
    X(ZAROIPADDRESS)                                                                                         \
    X(ZAROMACADDRESS)                                                                                        \
    X(NETWORKADAPTER)                                                                                        \
    X(REGISTEREDDESCRIPT)                                                                                    \
    X(REGISTEREDMACADDRESS)                                                                                  \
    X(REMOTEMODE)                                                                                            \
    X(AUTOMODE)                                                                                              \
    X(SAMELAN)                                                                                               \
    X(RESETCOUNT)                                                                                            \
    X(DEVICENUMBER)                                                                                          \
    X(ISLASTP5SYSTEM)                                                                                        \
    X(LCDLINE_TYPE)                                                                                          \
    X(GETPROTOCOLMSG)                                                                                        \
    X(CO_NUMPLAN)                                                                                            \
    X(MYCOUNTRYCODE)                                                                                         \
    X(MYAREACODE)                                                                                            \
    X(COACCESSCODE)                                                                                          \
    X(PBXACCESSCODE)                                                                                         \
    X(IPCOACCESSCODE)                                                                                        \
    X(INTERNATIONALCODE)                                                                                     \
    X(DIALAREACODE)                                                                                          \
    X(FILTERINGCODE1)                                                                                        \
    X(FILTERINGCODE2)                                                                                        \
    X(FILTERINGCODE3)                                                                                        \
    X(PREFIXDIALNUMBER)                                                                                      \
    X(PAUSETIME)                                                                                             \
    X(PBXCODEPAGE)                                                                                           \
    X(CURRENTVOLLEVEL)                                                                                       \
    X(CURRENTCOVOLLEVEL)                                                                                     \
    X(CURRENTRINGLEVEL)                                                                                      \
    X(AUDIOOUTVOICE)                                                                                         \
    X(AUDIOOUTRING)                                                                                          \
    X(AUDIOINMIC)                                                                                            \
    X(RINGFILE1)                                                                                             \
    X(RINGFILE2)                                                                                             \
    X(RINGFILE3)                                                                                             \
    X(RINGFILE4)                                                                                             \
    X(RINGDOWNNUMBER)                                                                                        \
    X(IPBRIDGE)                                                                                              \
    X(TW_NOISEON)                                                                                            \
    X(TW_ECHOON)                                                                                             \
    X(TW_NOISETYPE)                                                                                          \
    X(TW_AUTOSTART)                                                                                          \
    X(POPUPSIMPLE)                                                                                           \
    X(POPUPOUTLOOK)                                                                                          \
    X(POPUPOUTLOOK_INTERNAL)                                                                                 \
    X(POPUPRINGING)                                                                                          \
    X(POPUPRINGBACK)                                                                                         \
    X(POPUPSIMPLE_MULTI)                                                                                     \
    X(DEFAULT_MFID)                                                                                          \
    X(POPUPSIMPLE_SIMPLE)                                                                                    \
    X(POPUPSIMPLE_GRAPHIC)                                                                                   \
    X(USEOUTLOOK)                                                                                            \
    X(DEFAULT_SCHMFID)                                                                                       \
    X(HEADSET_INJECT)                                                                                        \
    X(HEADSET_TYPE)                                                                                          \
    X(CS50_NUM_1)                                                                                            \
    X(CS50_NUM_2)                                                                                            \
    X(SIGNALPORT)                                                                                            \
    X(SIGNALADDRESS)                                                                                         \
    X(MULTICASTADDRESS)                                                                                      \
    X(MULTICASTPORT)                                                                                         \
    X(USESTUN)                                                                                               \
    X(SRTPWRAPKEY)

// The tone keys: X(key, file under "\Sound\"). ReadSetting answers them
// with their fixed files, whatever zaro.ini holds, tested in this order.
#define VOCANTRA_TONE_KEYS(X)                                                                                \
    X(ALARMTONE, "alarmtone.wav")                                                                            \
    X(CONFIRMTONE, "confirmtone.wav")                                                                        \
    X(CONFTONE, "conftone.wav")                                                                              \
    X(DNDTONE, "dndtone.wav")                                                                                \
    X(BUSYTONE, "busytone.wav")                                                                              \
    X(DIALTONE, "dialtone.wav")                                                                              \
    X(DIALWARNINGTONE, "dialwarningtone.wav")                                                                \
    X(RINGBACKTONE, "ringbacktone.wav")                                                                      \
    X(ERRORTONE, "errortone.wav")                                                                            \
    X(WARNINGTONE, "warningtone.wav")                                                                        \
    X(QUEUETONE, "queuetone.wav")                                                                            \
    X(HOLDTONE, "holdtone.wav")                                                                              \
    X(MUTEDRING1, "mutedring1.wav")                                                                          \
    X(MUTEDRING2, "mutedring2.wav")                                                                          \
    X(NUM_1, "one.wav")                                                                                      \
    X(NUM_2, "two.wav")                                                                                      \
    X(NUM_3, "three.wav")                                                                                    \
    X(NUM_4, "four.wav")                                                                                     \
    X(NUM_5, "five.wav")                                                                                     \
    X(NUM_6, "six.wav")                                                                                      \
    X(NUM_7, "seven.wav")                                                                                    \
    X(NUM_8, "eight.wav")                                                                                    \
    X(NUM_9, "nine.wav")                                                                                     \
    X(NUM_0, "zero.wav")                                                                                     \
    X(NUM_S, "star.wav")                                                                                     \
    X(NUM_P, "pound.wav")

// "OPTION_DATA": window layout, language, call log, LDAP and import options.
#define VOCANTRA_OPTION_DATA_KEYS(X)                                                                         \
    X(Language)                                                                                              \
    X(HELP_DONOT_SHOW)                                                                                       \
    X(SyncDatabase)                                                                                          \
    X(CallLogOnOff)                                                                                          \
    X(MOVECHILD)                                                                                             \
    X(MAIN_X)                                                                                                \
    X(MAIN_Y)                                                                                                \
    X(IPPHONE_X)                                                                                             \
    X(IPPHONE_Y)                                                                                             \
    X(IPPHONE_VISIBLE)                                                                                       \
    X(TOOLBAR_X)                                                                                             \
    X(TOOLBAR_Y)                                                                                             \
    X(TOOLBAR_WIDTH)                                                                                         \
    X(TOOLBAR_HEIGHT)                                                                                        \
    X(TOOLBAR_VISIBLE)                                                                                       \
    X(TOOLBAR_TAB)                                                                                           \
    X(FLEX_X)                                                                                                \
    X(FLEX_Y)                                                                                                \
    X(FLEX_WIDTH)                                                                                            \
    X(FLEX_HEIGHT)                                                                                           \
    X(FLEX_VISIBLE)                                                                                          \
    X(TIME_CAL)                                                                                              \
    X(CallAssistance1_x)                                                                                     \
    X(CallAssistance1_y)                                                                                     \
    X(CallAssistance1_lcd)                                                                                   \
    X(CallAssistance2_top)                                                                                   \
    X(CallAssistance2_x)                                                                                     \
    X(CallAssistance2_y)                                                                                     \
    X(LastImport)                                                                                            \
    X(LastImportPath)                                                                                        \
    X(L_SeverName)                                                                                           \
    X(L_SearchBase)                                                                                          \
    X(L_Login)                                                                                               \
    X(L_DirectoryID)                                                                                         \
    X(L_DirectoryPW)                                                                                         \
    X(L_SSL)                                                                                                 \
    X(L_Port)                                                                                                \
    X(L_MaxResult)                                                                                           \
    X(L_TimeOut)

// "PROFILE": the profile in use; "Profile" followed by 1 .. 10 (ProfileKey).
#define VOCANTRA_PROFILE_KEYS(X)                                                                             \
    X(CurrentProfileName)                                                                                    \
    X(Profile)

// "LOGIN": the six values of the log-in store.
#define VOCANTRA_LOGIN_KEYS(X)                                                                               \
    X(bUserID)                                                                                               \
    X(bUserPW)                                                                                               \
    X(bAutoLogin)                                                                                            \
    X(bTrayStart)                                                                                            \
    X(UserID)                                                                                                \
    X(UserPW)

namespace ipkts {
// The tone keys expanded next land in this same namespace, so a name may occur once across both
// lists; a repeat stops the build as a redefinition. A tone entry hands X two arguments, while the
// declaring macro takes one, hence the small adapter: for ALARMTONE, "alarmtone.wav" it passes on
// ALARMTONE and drops the file name, leaving the constant "ALARMTONE". The file names therefore
// exist only in the list, for code that expands it with an X using both arguments. A new tone
// needs its file in the entry, and a new ordinary key needs just its name.
VOCANTRA_IPKTS_KEYS(VOCANTRA_SETTING_KEY)
#define VOCANTRA_TONE_KEY(key, file) VOCANTRA_SETTING_KEY(key)
VOCANTRA_TONE_KEYS(VOCANTRA_TONE_KEY)
#undef VOCANTRA_TONE_KEY
// Keys of flex.ini: every key whose first four letters are exactly these;
// the two flex-button keys are followed by the button number in two digits.
inline constexpr char kFlexPrefix[] = "FLEX";
// Only the front part of a key: for button 7 the full key is "FLEX_TAG07", with the zero, since
// "FLEX_TAG7" would be a different key. It stands outside the lists, so code that walks
// VOCANTRA_IPKTS_KEYS does not meet the flex-button keys and has to build them by number. A test
// against kFlexPrefix must compare four characters and not the array size, which is 5 with the
// closing zero. No key in the two lists above starts with FLEX, so none of them matches the
// prefix.
inline constexpr char FLEX_TAG[] = "FLEX_TAG";
// Built in the same way, giving "FLEXNUM_TAG07" for button 7. Both fronts must keep beginning with
// FLEX, as that is what marks their keys as belonging to flex.ini. They part at the fifth
// character, '_' against 'N', so neither is the beginning of the other and a key of one kind
// cannot be taken for the other.
inline constexpr char FLEXNUM_TAG[] = "FLEXNUM_TAG";
} // namespace ipkts

namespace optiondata {
// Case counts in these names, which mix styles: CallAssistance1_x ends in a small letter, MAIN_X
// in a capital, and each is used exactly as listed. Renaming an entry renames the stored key with
// it, so a user's saved value under the former name would no longer be read. FLEX_X to
// FLEX_VISIBLE begin with the same four letters as kFlexPrefix but belong to this section, so the
// prefix alone does not identify a flex.ini key; the section has to be known too.
VOCANTRA_OPTION_DATA_KEYS(VOCANTRA_SETTING_KEY)
} // namespace optiondata

namespace profiles {
// CurrentProfileName is a complete key, while Profile is a front part that needs its number. The
// number carries no leading zero, unlike the flex buttons: the first is "Profile1" and the last
// "Profile10". Since "Profile1" is also the beginning of "Profile10", keys must be compared whole;
// a comparison that stops after eight characters would take the tenth for the first.
VOCANTRA_PROFILE_KEYS(VOCANTRA_SETTING_KEY)
} // namespace profiles

namespace loginstore {
// These constants hold the names of the values, not a user's ID or password. bUserID and UserID,
// like bUserPW and UserPW, are separate keys that differ by one leading letter, and as all are
// char arrays the compiler does not notice one used for the other. This is the last use of the
// declaring macro; a further list has to be expanded before the #undef below.
VOCANTRA_LOGIN_KEYS(VOCANTRA_SETTING_KEY)
} // namespace loginstore

#undef VOCANTRA_SETTING_KEY
