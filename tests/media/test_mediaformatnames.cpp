/*
 * Checks the functions that turn media codes, colour identifiers and audio figures into display
 * text. Codec names run from a table, so codecNames is called once for each row and a failure
 * names its row; the other two slots compare fixed inputs in sequence and stop at their first
 * mismatch. No files or state are involved, so the slots can run in any order.
 */
#include "media/MediaFormatNames.h"

#include <QTest>

class TestMediaFormatNames : public QObject
{
    Q_OBJECT

private slots:
    // clang-format off
    void codecNames_data()
    {
        // Column names and types must match the QFETCH calls in codecNames, which look them up by
        // name at run time.
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("avc1") << fourCharCode("avc1") << "H.264";
        QTest::newRow("hvc1") << fourCharCode("hvc1") << "HEVC (H.265)";
        QTest::newRow("hev1") << fourCharCode("hev1") << "HEVC (H.265)";
        QTest::newRow("vp09") << fourCharCode("vp09") << "VP9";
        QTest::newRow("av01") << fourCharCode("av01") << "AV1";
        QTest::newRow("mp4a") << fourCharCode("mp4a") << "AAC";
        QTest::newRow("aac+blank") << fourCharCode("aac ") << "AAC";
        QTest::newRow("ac-3") << fourCharCode("ac-3") << "AC-3";
        QTest::newRow("ec-3") << fourCharCode("ec-3") << "E-AC-3";
        QTest::newRow(".mp3") << fourCharCode(".mp3") << "MP3";
        QTest::newRow("samr") << fourCharCode("samr") << "AMR";
        QTest::newRow("opus") << fourCharCode("opus") << "Opus";
        QTest::newRow("case-sensitive") << fourCharCode("AVC1") << "AVC1";
        QTest::newRow("unknown stays") << fourCharCode("lpcm") << "lpcm";
        QTest::newRow("trailing blank trimmed") << fourCharCode("raw ") << "raw";
        // Blanks are removed before the lookup, or this code would come back as "aac" and not as
        // "AAC".
        QTest::newRow("leading blank trimmed") << fourCharCode(" aac") << "AAC";
        // Without its tab this is "mp3", which is not the known code ".mp3", so it stays in lower
        // case.
        QTest::newRow("tab trimmed") << fourCharCode("\tmp3") << "mp3";
        // Trimming would leave an empty name, so the number is shown: four bytes of 0x20.
        QTest::newRow("four blanks") << fourCharCode("    ") << "0x20202020";
        // One byte outside ASCII, here the leading 0x80, turns the whole code into hexadecimal,
        // though 61 76 63 would read "avc".
        QTest::newRow("byte above 127") << quint32(0x80617663) << "0x80617663";
    }
    // clang-format on
    void codecNames()
    {
        QFETCH(quint32, code);
        QFETCH(QString, name);
        QCOMPARE(codecDisplayName(code), name);
    }

    void hdrAndColourNames()
    {
        QCOMPARE(hdrFormatName("ITU_R_2100_HLG"), std::optional<QString>("HLG"));
        QCOMPARE(hdrFormatName("SMPTE_ST_2084_PQ"), std::optional<QString>("HDR10"));
        QCOMPARE(hdrFormatName("ITU_R_709_2"), std::nullopt);
        QCOMPARE(hdrFormatName("itu_r_2100_hlg"), std::nullopt); // case-sensitive

        QCOMPARE(colorSpaceName("ITU_R_709_2"), std::optional<QString>("Rec. 709"));
        QCOMPARE(colorSpaceName("ITU_R_2020"), std::optional<QString>("Rec. 2020"));
        QCOMPARE(colorSpaceName("P3_D65"), std::optional<QString>("Display P3"));
        QCOMPARE(colorSpaceName("DCI_P3"), std::optional<QString>("Display P3"));
        QCOMPARE(colorSpaceName("SMPTE_C"), std::optional<QString>("SMPTE-C"));
        QCOMPARE(colorSpaceName("EBU_3213"), std::nullopt);
    }

    void sampleRatesAndChannels()
    {
        QCOMPARE(sampleRateText(44100), "44.1 kHz");
        QCOMPARE(sampleRateText(48000), "48.0 kHz");
        QCOMPARE(sampleRateText(1000), "1.0 kHz");
        // The unit is chosen before rounding: 999.9 is below 1000, so it stays in Hz and then
        // rounds to 1000.
        QCOMPARE(sampleRateText(999.9), "1000 Hz");
        QCOMPARE(sampleRateText(800), "800 Hz");

        QCOMPARE(channelLayoutText(0), std::nullopt);
        QCOMPARE(channelLayoutText(1), std::optional<QString>("Mono"));
        QCOMPARE(channelLayoutText(2), std::optional<QString>("Stereo"));
        QCOMPARE(channelLayoutText(3), std::optional<QString>("3 ch"));
        QCOMPARE(channelLayoutText(5), std::optional<QString>("5 ch"));
        QCOMPARE(channelLayoutText(6), std::optional<QString>("5.1"));
        // Only 6 and 8 channels get a surround name; 7 between them falls back to the plain count.
        QCOMPARE(channelLayoutText(7), std::optional<QString>("7 ch"));
        QCOMPARE(channelLayoutText(8), std::optional<QString>("7.1"));
    }
};

QTEST_GUILESS_MAIN(TestMediaFormatNames)
#include "test_mediaformatnames.moc"
