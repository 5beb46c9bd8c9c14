/*
 * Opens a media file with FFmpeg and reduces its headers to plain facts about duration, metadata
 * and tracks. The file is first opened for its headers only, and headersState() then decides
 * whether that is enough, whether the first frames must supply colours, or whether the full stream
 * analysis has to run. Whatever fills a gap does so in the FFmpeg context, so it has to finish
 * before durationOf() and fileFactsOf() convert that context. FFmpeg errors on opening or analysis
 * are returned as text in the duration's loadError.
 */
#include "media/MediaProbe.h"

#include "media/FFmpegInput.h"
#include "media/MediaFormatNames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace MediaProbe {

namespace {

using namespace MediaFacts;

// FFmpeg keeps a container's four-character code with the first character in
// the lowest byte.
std::uint32_t fourCharCodeFromTag(std::uint32_t tag)
{
    // Reverses the four bytes: the tag 0x31637661 becomes 0x61766331, which is "avc1" in the order
    // fourCharCode() uses.
    return ((tag & 0xFFu) << 24) | ((tag & 0xFF00u) << 8) | ((tag >> 8) & 0xFF00u) | (tag >> 24);
}

// Accepts a code only if all four bytes are printable ASCII and at least one is not a space, so a
// purely numeric tag is not mistaken for text.
bool isReadableCode(std::uint32_t code)
{
    bool anyLetter = false;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned byte = (code >> shift) & 0xFFu;
        if (byte < 0x20 || byte > 0x7E)
            return false;
        anyLetter = anyLetter || byte != 0x20;
    }
    return anyLetter;
}

// Maps a codec to one fixed code whatever the container calls it, so HEVC tagged "hev1" is still
// reported as "hvc1". The codes that codecDisplayName() lists get their display name there;
// others, such as "vp08", are shown as they are.
std::optional<std::uint32_t> codeForCodec(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264:
        return fourCharCode("avc1");
    case AV_CODEC_ID_HEVC:
        return fourCharCode("hvc1");
    case AV_CODEC_ID_VP8:
        return fourCharCode("vp08");
    case AV_CODEC_ID_VP9:
        return fourCharCode("vp09");
    case AV_CODEC_ID_AV1:
        return fourCharCode("av01");
    case AV_CODEC_ID_MPEG4:
        return fourCharCode("mp4v");
    case AV_CODEC_ID_AAC:
        return fourCharCode("mp4a");
    case AV_CODEC_ID_AC3:
        return fourCharCode("ac-3");
    case AV_CODEC_ID_EAC3:
        return fourCharCode("ec-3");
    case AV_CODEC_ID_MP3:
        return fourCharCode(".mp3");
    case AV_CODEC_ID_OPUS:
        return fourCharCode("opus");
    case AV_CODEC_ID_AMR_NB:
        return fourCharCode("samr");
    case AV_CODEC_ID_AMR_WB:
        return fourCharCode("sawb");
    case AV_CODEC_ID_ALAC:
        return fourCharCode("alac");
    case AV_CODEC_ID_FLAC:
        return fourCharCode("fLaC");
    default:
        break;
    }
    // Relies on FFmpeg's numbering, where the PCM codecs run from the first audio identifier up to
    // the first ADPCM one.
    if (id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT)
        return fourCharCode("lpcm"); // the linear PCM family
    return std::nullopt;
}

// The four-character code of a stream: the codec's usual code, else the
// container's own code when it is readable, else the first letters of the
// codec's name.
std::uint32_t mediaSubtype(const AVCodecParameters *par)
{
    if (auto code = codeForCodec(par->codec_id))
        return *code;
    const std::uint32_t fromTag = fourCharCodeFromTag(par->codec_tag);
    // A zero tag means the container gave none.
    if (par->codec_tag != 0 && isReadableCode(fromTag))
        return fromTag;
    QByteArray name = QByteArray(avcodec_get_name(par->codec_id)).left(4);
    // Pads short names with blanks so that four bytes can be indexed: "dts" becomes "dts ", and
    // codecDisplayName() trims the blank again.
    name = name.leftJustified(4, ' ');
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16)
        | (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

// The spellings must keep the fragments colorSpaceName() searches for, such as "ITU_R_709" or
// "P3". Null, also returned for unspecified primaries, makes trackOf() leave the entry out.
const char *primariesName(AVColorPrimaries primaries)
{
    switch (primaries) {
    case AVCOL_PRI_BT709:
        return "ITU_R_709_2";
    case AVCOL_PRI_BT470BG:
        return "EBU_3213";
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M:
        return "SMPTE_C";
    case AVCOL_PRI_BT2020:
        return "ITU_R_2020";
    case AVCOL_PRI_SMPTE431:
        return "DCI_P3";
    case AVCOL_PRI_SMPTE432:
        return "P3_D65";
    case AVCOL_PRI_JEDEC_P22:
        return "P22";
    default:
        return nullptr;
    }
}

// Of these names only the SMPTE 2084 and HLG ones are recognised by hdrFormatName(); changing
// their spelling would lose the HDR label.
const char *transferName(AVColorTransferCharacteristic transfer)
{
    switch (transfer) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:
    case AVCOL_TRC_BT1361_ECG:
        return "ITU_R_709_2";
    case AVCOL_TRC_SMPTE240M:
        return "SMPTE_240M_1995";
    case AVCOL_TRC_GAMMA22:
    case AVCOL_TRC_GAMMA28:
        return "UseGamma";
    case AVCOL_TRC_LINEAR:
        return "Linear";
    case AVCOL_TRC_IEC61966_2_1:
        return "IEC_sRGB";
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12:
        return "ITU_R_2020";
    case AVCOL_TRC_SMPTE2084:
        return "SMPTE_ST_2084_PQ";
    case AVCOL_TRC_SMPTE428:
        return "SMPTE_ST_428_1";
    case AVCOL_TRC_ARIB_STD_B67:
        return "ITU_R_2100_HLG";
    default:
        return nullptr;
    }
}

// Zero stands for an unknown rate, and the checks keep a zero denominator out of the division.
// 30000/1001 gives about 29.97.
float toFloat(AVRational r)
{
    return r.num > 0 && r.den > 0 ? float(av_q2d(r)) : 0.0f;
}

float estimatedDataRate(const AVStream *stream)
{
    // Bits per second in FFmpeg; the fact is bytes per second.
    std::int64_t bitsPerSecond = stream->codecpar->bit_rate;
    // Text that is not a number converts to 0 and so still counts as unknown. A tag of "4000000"
    // ends up as 500000 bytes per second.
    if (bitsPerSecond <= 0) {
        // Matroska files keep the figure in their statistics tags.
        if (const AVDictionaryEntry *bps = av_dict_get(stream->metadata, "BPS", nullptr, 0))
            bitsPerSecond = QByteArray(bps->value).toLongLong();
    }
    return bitsPerSecond > 0 ? float(double(bitsPerSecond) / 8.0) : 0.0f;
}

AffineTransform transformOf(const AVStream *stream)
{
    // Starts as the identity, which is returned when the stream has no display matrix or one too
    // short to hold nine values.
    AffineTransform t;
    size_t size = 0;
    const std::uint8_t *data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t))
        return t;
    std::array<std::int32_t, 9> m;
    std::memcpy(m.data(), data, sizeof m);
    // These entries are 16.16 fixed point, so 65536 is 1.0. The third column (m[2], m[5], m[8]) is
    // not copied because an affine transform has no place for it. A quarter turn with a=0, b=1,
    // c=-1, d=0 takes 1920x1080 to (-1080, 1920), so a transformed size can be negative.
    auto fixed = [](std::int32_t v) { return double(v) / 65536.0; };
    t.a = fixed(m[0]);
    t.b = fixed(m[1]);
    t.c = fixed(m[3]);
    t.d = fixed(m[4]);
    t.tx = fixed(m[6]);
    t.ty = fixed(m[7]);
    return t;
}

// Converts one stream. Which optionals are filled depends on the type: audio gets no frame rate or
// size, and other streams carry only their format description.
Track trackOf(const AVStream *stream)
{
    const AVCodecParameters *par = stream->codecpar;
    Track track;
    FormatDescription description;
    description.mediaSubtype = mediaSubtype(par);
    // FFmpeg presents cover art as a video stream; the disposition flag keeps it from being
    // reported as a video track.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        track.type = TrackType::video;
        // The average rate is preferred, with r_frame_rate as the fallback; if neither is usable
        // the stored rate is 0, not an empty optional.
        float rate = toFloat(stream->avg_frame_rate);
        if (rate <= 0)
            rate = toFloat(stream->r_frame_rate);
        track.nominalFrameRate = rate;
        track.estimatedDataRate = estimatedDataRate(stream);
        track.naturalSize = Size{double(par->width), double(par->height)};
        track.preferredTransform = transformOf(stream);
        QVariantMap extensions;
        if (const char *name = primariesName(par->color_primaries))
            extensions.insert(QString::fromLatin1(kColorPrimariesKey), QString::fromLatin1(name));
        if (const char *name = transferName(par->color_trc))
            extensions.insert(QString::fromLatin1(kTransferFunctionKey), QString::fromLatin1(name));
        // Left empty when neither colour name is known, so a present map has at least one entry.
        if (!extensions.isEmpty())
            description.extensions = extensions;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        track.type = TrackType::audio;
        track.estimatedDataRate = estimatedDataRate(stream);
        // The clamp stops a negative channel count from wrapping to a huge unsigned number.
        description.audioStream =
            AudioStreamDescription{double(par->sample_rate), std::uint32_t(std::max(0, par->ch_layout.nb_channels))};
    }
    track.formatDescriptions = QList<FormatDescription>{description};
    return track;
}

} // namespace

// Compares the whole key, ignoring case, and folds the plain and QuickTime spellings into one
// common key. Keys not in the table give nothing.
std::optional<QString> commonKeyFor(const QString &containerKey)
{
    static const std::array<std::pair<const char *, const char *>, 13> keys = {{
        {"creator", kCommonKeyCreator},
        {"com.apple.quicktime.creator", kCommonKeyCreator},
        {"author", kCommonKeyAuthor},
        {"com.apple.quicktime.author", kCommonKeyAuthor},
        {"make", kCommonKeyMake},
        {"com.apple.quicktime.make", kCommonKeyMake},
        {"model", kCommonKeyModel},
        {"com.apple.quicktime.model", kCommonKeyModel},
        {"software", kCommonKeySoftware},
        {"com.apple.quicktime.software", kCommonKeySoftware},
        {"encoder", kCommonKeySoftware}, // the writing tool of MP4 and QuickTime files
        {"location", kCommonKeyLocation},
        {"com.apple.quicktime.location.ISO6709", kCommonKeyLocation},
    }};
    for (const auto &[key, common] : keys) {
        if (containerKey.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(common);
    }
    return std::nullopt;
}

namespace {

// Goes through estimatedDataRate() so that a Matroska statistics tag counts too and does not
// trigger a needless analysis.
bool hasBitRate(const AVStream *stream)
{
    return estimatedDataRate(stream) > 0;
}

// Must stay the same test as the one in trackOf(), so that the streams checked for gaps are those
// reported as video.
bool isPicture(const AVStream *stream)
{
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// One unspecified value is enough, since primaries and transfer function are reported separately.
bool lacksColour(const AVStream *stream)
{
    return stream->codecpar->color_primaries == AVCOL_PRI_UNSPECIFIED
        || stream->codecpar->color_trc == AVCOL_TRC_UNSPECIFIED;
}

enum class Headers {
    complete,
    // Everything but the colours of a picture stream, which many files keep
    // only in the stream's own parameter sets.
    withoutColour,
    incomplete,
};

// What the headers carry of the facts the record reads of the file.
Headers headersState(const AVFormatContext *context)
{
    // A zero duration is treated like a missing one.
    if (context->duration == AV_NOPTS_VALUE || context->duration <= 0)
        return Headers::incomplete;
    bool colour = true;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        const AVCodecParameters *par = stream->codecpar;
        if (isPicture(stream)) {
            const bool rate = toFloat(stream->avg_frame_rate) > 0 || toFloat(stream->r_frame_rate) > 0;
            if (par->codec_id == AV_CODEC_ID_NONE || par->width <= 0 || par->height <= 0 || !rate
                || !hasBitRate(stream))
                return Headers::incomplete;
            // Missing colour is only remembered here, because a later stream may still lack
            // something that calls for the full analysis, which outranks it.
            colour = colour && !lacksColour(stream);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            // A missing audio bit rate does not make the headers incomplete, unlike that of a
            // picture stream.
            if (par->codec_id == AV_CODEC_ID_NONE || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)
                return Headers::incomplete;
        }
    }
    return colour ? Headers::complete : Headers::withoutColour;
}

// The colours of each picture stream whose headers lack them, from its first
// decoded frame (the decoder takes them from the stream's parameter sets, as
// the full analysis does). False when a stream yields no frame.
bool readColoursFromFirstFrames(AVFormatContext *context)
{
    // Limits the reading for each stream. Packets of other streams count towards it as well, so a
    // stream that starts late may not be reached.
    constexpr int kMaxPackets = 256;
    bool all = true;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream *stream = context->streams[i];
        if (!isPicture(stream) || !lacksColour(stream))
            continue;
        const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
        FFmpeg::CodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
            all = false;
            continue;
        }
        // With several threads the decoder may hold back its first frame until more packets have
        // arrived.
        decoder->thread_count = 1;
        // Seeks back to the start for each stream, because the search for the previous one has
        // already consumed packets.
        if (avcodec_open2(decoder.get(), codec, nullptr) < 0
            || avformat_seek_file(context, int(i), INT64_MIN, 0, 0, AVSEEK_FLAG_BACKWARD) < 0) {
            all = false;
            continue;
        }
        FFmpeg::PacketPtr packet(av_packet_alloc());
        FFmpeg::FramePtr frame(av_frame_alloc());
        bool decoded = false;
        for (int read = 0; !decoded && read < kMaxPackets && av_read_frame(context, packet.get()) >= 0; ++read) {
            // Packets of other streams are read and dropped. A packet the decoder rejects does not
            // end the search.
            if (packet->stream_index == int(i) && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
                decoded = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
            av_packet_unref(packet.get());
        }
        // A null packet starts draining, which releases a frame the decoder was still holding for
        // reordering.
        if (!decoded) {
            avcodec_send_packet(decoder.get(), nullptr);
            decoded = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
        }
        if (!decoded) {
            all = false;
            continue;
        }
        // Written back into the stream's parameters, where trackOf() picks them up. They can still
        // be unspecified after a successful decode; the stream then counts as done and the colour
        // is simply left out.
        stream->codecpar->color_primaries = decoder->color_primaries;
        stream->codecpar->color_trc = decoder->color_trc;
    }
    return all;
}

Duration durationOf(const AVFormatContext *context)
{
    Duration facts;
    const std::int64_t duration = context->duration;
    // FFmpeg counts the container's duration in units of 1/AV_TIME_BASE seconds, so 12500000
    // becomes 12.5. NaN keeps an unstated duration apart from a real zero.
    facts.seconds =
        duration == AV_NOPTS_VALUE ? std::numeric_limits<double>::quiet_NaN() : double(duration) / AV_TIME_BASE;
    return facts;
}

File fileFactsOf(const AVFormatContext *context)
{
    File facts;
    QList<MetadataItem> items;
    const AVDictionaryEntry *entry = nullptr;
    // Passing the previous entry back in continues the walk after it until null ends it. Only the
    // container's own dictionary is read here, not those of the streams.
    while ((entry = av_dict_get(context->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        MetadataItem item;
        // An entry without a common key is kept, with commonKey empty.
        item.commonKey = commonKeyFor(QString::fromUtf8(entry->key));
        item.value = QString::fromUtf8(entry->value);
        items.append(item);
    }
    facts.metadata = items;

    QList<Track> tracks;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        tracks.append(trackOf(context->streams[i]));
    facts.tracks = tracks;
    return facts;
}

} // namespace

Probe probe(const QString &path, Analysis analysis)
{
    Probe result;
    struct stat info
    {};
    // Taken from the file system before FFmpeg opens the file, so the size is reported even when
    // opening fails.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        result.file.fileSize = std::uint64_t(info.st_size);

    auto input = std::make_unique<FFmpeg::InputFile>();
    if (int error = input->open(path, FFmpeg::InputFile::kOpenTimeLimit, FFmpeg::InputFile::StreamInfo::headersOnly);
        error < 0) {
        result.duration.loadError = FFmpeg::errorText(error);
        return result;
    }
    // Analysis::always is handled by declaring the headers incomplete, which leads straight to the
    // full analysis.
    const Headers headers = analysis == Analysis::always ? Headers::incomplete : headersState(input->context());
    if (headers != Headers::complete) {
        // Set before the work starts, so it is also true in a result whose analysis failed.
        result.decodedFrames = true;
        // Colours alone cost one frame; anything else, the full analysis.
        if (headers == Headers::incomplete) {
            if (int error = input->readStreamInfo(); error < 0) {
                result.duration.loadError = FFmpeg::errorText(error);
                return result;
            }
        } else if (!readColoursFromFirstFrames(input->context())) {
            // The frames read so far are gone: the full analysis starts afresh.
            input = std::make_unique<FFmpeg::InputFile>();
            if (int error = input->open(path); error < 0) {
                result.duration.loadError = FFmpeg::errorText(error);
                return result;
            }
        }
    }
    result.duration = durationOf(input->context());
    // fileFactsOf() returns a new File without a size, so the size read earlier is saved and put
    // back after the assignment.
    const std::optional<std::uint64_t> size = result.file.fileSize;
    result.file = fileFactsOf(input->context());
    result.file.fileSize = size;
    return result;
}

// Runs a complete probe and keeps one part of it; a caller that needs the file facts too should
// call probe() once instead of opening the file twice.
Duration probeDuration(const QString &path)
{
    return probe(path).duration;
}

// Drops the load error along with the duration: after a failure the metadata and tracks are just
// empty, while the size may still be present.
File probeFile(const QString &path)
{
    return probe(path).file;
}

} // namespace MediaProbe
