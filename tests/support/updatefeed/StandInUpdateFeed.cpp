/*
 * Serves a signed update feed and its zip archives from one catch-all GET handler on an httplib
 * server thread. The feed, its signature and the archives are built anew on request from the
 * current releases and fault, so archiveFor has to give the same bytes whenever it is called with
 * the same settings. A chosen Fault changes one step: in the handler, the archive, the feed or the
 * signature. State's mutex guards what tests change while the server runs; the key, port and
 * absolute entry are set before the server thread starts and are read without it.
 */
#include "StandInUpdateFeed.h"

#include <httplib.h>

#include <openssl/evp.h>
#include <zip.h>

#include <QDir>
#include <QRandomGenerator>
#include <QXmlStreamWriter>

#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace {

constexpr const char *kFeedPath = "/feed.xml";
constexpr const char *kFeedSignaturePath = "/feed.xml.sig";

// Gives the file-type bits of a Unix mode, which buildArchive combines with the permission bits.
// The last return covers a value outside the enumerators.
unsigned typeBits(StandInUpdateFeed::Entry::Kind kind)
{
    using Kind = StandInUpdateFeed::Entry::Kind;
    switch (kind) {
    case Kind::file:
        return S_IFREG;
    case Kind::directory:
        return S_IFDIR;
    case Kind::symlink:
        return S_IFLNK;
    case Kind::characterDevice:
        return S_IFCHR;
    case Kind::fifo:
        return S_IFIFO;
    case Kind::socket:
        return S_IFSOCK;
    }
    return S_IFREG;
}

} // namespace

struct StandInUpdateFeed::State
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
    EVP_PKEY *key = nullptr;
    QString absoluteEntry;

    mutable std::mutex mutex;
    QList<Release> releases;
    Fault fault = Fault::none;
    std::optional<QByteArray> feedBody;
    std::map<std::string, std::string> redirects;
    std::map<std::string, QByteArray> files;
    QStringList requests;
};

StandInUpdateFeed::Entry StandInUpdateFeed::Entry::file(QString name, QByteArray data, unsigned mode)
{
    return {Kind::file, std::move(name), std::move(data), mode};
}

StandInUpdateFeed::Entry StandInUpdateFeed::Entry::directory(QString name, unsigned mode)
{
    return {Kind::directory, std::move(name), {}, mode};
}

// The link's target travels as the entry's data, since a zip stores a symlink's target as its file
// content.
StandInUpdateFeed::Entry StandInUpdateFeed::Entry::symlink(QString name, QByteArray target)
{
    return {Kind::symlink, std::move(name), std::move(target), 0777};
}

StandInUpdateFeed::Entry StandInUpdateFeed::Entry::special(Kind kind, QString name)
{
    return {kind, std::move(name), {}, 0666};
}

StandInUpdateFeed::StandInUpdateFeed() : d(std::make_unique<State>())
{
    // A new Ed25519 pair for each instance, so a client must be given publicKey() from this same
    // object.
    d->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!d->key)
        throw std::runtime_error("stand-in feed: cannot make a key");
    d->absoluteEntry = QDir::temp().filePath(QStringLiteral("quillmoor-absolute-entry-")
                                             + QString::number(QRandomGenerator::global()->generate64(), 16));

    // The order of the lookups matters: serveFile wins over setRedirect, and both win over the
    // feed, its signature and the archives, so a test can replace even /feed.xml. Paths are
    // recorded first, which lists requests that end in a 404 as well.
    d->server.Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        const QString path = QString::fromStdString(req.path);
        Fault fault;
        QList<Release> releases;
        {
            // The lock ends with this block because feedBody, feedSignature and archiveFor take
            // the same mutex, and locking a std::mutex twice on one thread is undefined behaviour,
            // in practice a deadlock. Working on copies also lets slow replies run without holding
            // up the setters.
            std::lock_guard lock(d->mutex);
            d->requests.append(path);
            if (auto it = d->files.find(req.path); it != d->files.end()) {
                res.set_content(it->second.toStdString(), "application/octet-stream");
                return;
            }
            fault = d->fault;
            releases = d->releases;
            if (auto it = d->redirects.find(req.path); it != d->redirects.end()) {
                res.status = 302;
                res.set_header("Location", it->second);
                return;
            }
        }
        if (path == QLatin1String(kFeedPath)) {
            // Shared, because the content provider runs after this handler has returned and must
            // still have the bytes.
            auto body = std::make_shared<std::string>(feedBody().toStdString());
            if (fault == Fault::slowFeed) {
                res.set_content_provider(body->size(), "application/xml",
                                         [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                             std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                             if (!sink.is_writable())
                                                 return false;
                                             // At most 16 bytes go out per 200 ms, so a 1600-byte
                                             // feed takes about 20 seconds. httplib calls again
                                             // with the next offset until the announced size is
                                             // reached.
                                             sink.write(body->data() + offset, std::min<size_t>(length, 16));
                                             return true;
                                         });
                return;
            }
            res.set_content(*body, "application/xml");
            return;
        }
        if (path == QLatin1String(kFeedSignaturePath)) {
            if (fault == Fault::unsignedFeed) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            res.set_content(feedSignature().toStdString(), "text/plain");
            return;
        }
        // The first release whose version gives this path is served, so versions must differ
        // within the list.
        for (const Release &release : releases) {
            if (path != archivePath(release))
                continue;
            if (fault == Fault::missingArchive) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            auto bytes = std::make_shared<std::string>(archiveFor(release).toStdString());
            if (fault == Fault::truncatedDownload) {
                // Announces the full size but sends half: for 1000 bytes the first call writes
                // 500, and the second, at offset 500, returns false and breaks the transfer off.
                res.set_content_provider(bytes->size(), "application/zip",
                                         [bytes](size_t offset, size_t, httplib::DataSink &sink) {
                                             if (offset == 0)
                                                 sink.write(bytes->data(), bytes->size() / 2);
                                             return offset == 0;
                                         });
                return;
            }
            if (fault == Fault::slowServer) {
                res.set_content_provider(bytes->size(), "application/zip",
                                         [bytes](size_t offset, size_t length, httplib::DataSink &sink) {
                                             std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                             if (!sink.is_writable())
                                                 return false;
                                             sink.write(bytes->data() + offset, std::min<size_t>(length, 1024));
                                             return true;
                                         });
                return;
            }
            res.set_content(*bytes, "application/zip");
            return;
        }
        res.status = 404;
        res.set_content("not found", "text/plain");
    });
}

StandInUpdateFeed::~StandInUpdateFeed()
{
    // Requests being handled may sign with the key, so the server stops before it is freed.
    stop();
    EVP_PKEY_free(d->key);
}

int StandInUpdateFeed::start()
{
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0)
        throw std::runtime_error("stand-in feed cannot bind 127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    for (int i = 0; i < 5000 && !d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return d->port;
}

void StandInUpdateFeed::stop()
{
    if (d->thread.joinable()) {
        d->server.stop();
        d->thread.join();
    }
}

QString StandInUpdateFeed::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(d->port);
}

QUrl StandInUpdateFeed::feedURL() const
{
    return QUrl(baseURL() + QLatin1String(kFeedPath));
}

QByteArray StandInUpdateFeed::publicKey() const
{
    QByteArray raw(32, '\0');
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(d->key, reinterpret_cast<unsigned char *>(raw.data()), &length) != 1)
        throw std::runtime_error("stand-in feed: no public key");
    raw.truncate(qsizetype(length));
    return raw;
}

QString StandInUpdateFeed::publicKeyBase64() const
{
    return QString::fromLatin1(publicKey().toBase64());
}

QByteArray StandInUpdateFeed::sign(const QByteArray &bytes) const
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    // Ed25519 signs the whole message in one call and takes no separate digest, hence the null
    // digest type. Its signatures are 64 bytes, and the same for the same key and message. The &&
    // chain skips the later calls once one fails, and the context is freed before the throw.
    const bool ok = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, d->key) == 1
        && EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()))
            == 1;
    EVP_MD_CTX_free(context);
    if (!ok)
        throw std::runtime_error("stand-in feed: cannot sign");
    return signature;
}

void StandInUpdateFeed::setReleases(const QList<Release> &releases)
{
    std::lock_guard lock(d->mutex);
    d->releases = releases;
}

void StandInUpdateFeed::setFault(Fault fault)
{
    std::lock_guard lock(d->mutex);
    d->fault = fault;
}

// The text given replaces the generated feed and skips the faults feedBody applies; feedSignature
// signs it like a generated one. An empty optional brings the generated feed back.
void StandInUpdateFeed::setFeedBody(std::optional<QByteArray> body)
{
    std::lock_guard lock(d->mutex);
    d->feedBody = std::move(body);
}

void StandInUpdateFeed::serveFile(const QString &path, const QByteArray &bytes)
{
    std::lock_guard lock(d->mutex);
    d->files[path.toStdString()] = bytes;
}

void StandInUpdateFeed::setRedirect(const QString &path, const QString &location)
{
    std::lock_guard lock(d->mutex);
    d->redirects[path.toStdString()] = location.toStdString();
}

QString StandInUpdateFeed::absoluteEntryPath() const
{
    return d->absoluteEntry;
}

QString StandInUpdateFeed::archivePath(const Release &release) const
{
    return QStringLiteral("/archives/Quillmoor-") + release.version + QStringLiteral(".zip");
}

// Adds the entry a fault calls for to a copy of the release's entries and zips the result. The
// feed measures and signs what this returns, so an archive with a bad entry still has a matching
// length and signature, and a client has to refuse it for the entry itself.
QByteArray StandInUpdateFeed::archiveFor(const Release &release) const
{
    Fault fault;
    {
        std::lock_guard lock(d->mutex);
        fault = d->fault;
    }
    QList<Entry> entries = release.entries;
    switch (fault) {
    case Fault::dotDotEntry:
        entries.append(Entry::file(QStringLiteral("../escaped.txt"), "out of the tree\n"));
        break;
    case Fault::absolutePath:
        entries.append(Entry::file(d->absoluteEntry, "written by absolute name\n"));
        break;
    case Fault::outwardLink:
        entries.append(Entry::symlink(QStringLiteral("bin/outside"), "../../outside"));
        break;
    case Fault::deviceEntry:
        entries.append(Entry::special(Entry::Kind::characterDevice, QStringLiteral("dev/tty0")));
        break;
    default:
        break;
    }
    return buildArchive(entries);
}

QByteArray StandInUpdateFeed::feedBody() const
{
    Fault fault;
    QList<Release> releases;
    {
        std::lock_guard lock(d->mutex);
        if (d->feedBody)
            return *d->feedBody;
        fault = d->fault;
        releases = d->releases;
    }
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("feed"));
    for (const Release &release : releases) {
        const QByteArray archive = archiveFor(release);
        // The new label goes into the version fields alone; the archive URL keeps the real
        // version, so the download still works and its signature matches.
        const std::optional<QString> relabel = fault == Fault::downgrade ? std::optional(QStringLiteral("0.1"))
            : fault == Fault::relabelledRelease                          ? std::optional(QStringLiteral("9.9.9"))
                                                                         : std::nullopt;
        writer.writeStartElement(QStringLiteral("release"));
        writer.writeTextElement(QStringLiteral("version"), relabel.value_or(release.version));
        writer.writeTextElement(QStringLiteral("shortVersion"), relabel.value_or(release.shortVersion));
        if (release.minimumSystemVersion)
            writer.writeTextElement(QStringLiteral("minimumSystemVersion"), *release.minimumSystemVersion);
        // An archive of 1000 bytes is listed as 999 for bodyLongerThanLength and 1001 for
        // bodyShorterThanLength; the body served is the same.
        qint64 length = archive.size();
        if (fault == Fault::bodyLongerThanLength)
            length -= 1;
        else if (fault == Fault::bodyShorterThanLength)
            length += 1;
        const QByteArray signature = sign(fault == Fault::badSignature ? archive + "tampered" : archive);
        // Attributes can still be added to an empty element until the next thing is written.
        writer.writeEmptyElement(QStringLiteral("archive"));
        writer.writeAttribute(QStringLiteral("url"), baseURL() + archivePath(release));
        writer.writeAttribute(QStringLiteral("length"), QString::number(length));
        writer.writeAttribute(QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    // Cuts the text to two thirds, 900 bytes to 600. feedSignature signs this cut text, so the
    // signature matches and parsing is what fails.
    if (fault == Fault::malformedFeed)
        xml.truncate(xml.size() * 2 / 3);
    return xml;
}

QByteArray StandInUpdateFeed::feedSignature() const
{
    Fault fault;
    {
        std::lock_guard lock(d->mutex);
        fault = d->fault;
    }
    // Builds the feed again instead of reusing the one served, so changing the releases or the
    // fault between the two requests gives a signature for a different text.
    const QByteArray body = feedBody();
    return sign(fault == Fault::badFeedSignature ? body + "\n<!-- tampered -->" : body).toBase64() + '\n';
}

QStringList StandInUpdateFeed::requestedPaths() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

// Counts requests, not completed downloads: a 404 or a redirect under /archives/ adds one too.
int StandInUpdateFeed::archiveRequestCount() const
{
    int count = 0;
    for (const QString &path : requestedPaths())
        count += path.startsWith(QLatin1String("/archives/")) ? 1 : 0;
    return count;
}

void StandInUpdateFeed::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

QByteArray StandInUpdateFeed::buildArchive(const QList<Entry> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        throw std::runtime_error("stand-in feed: no zip buffer");
    // zip_close drops the archive's own hold on the source; this extra reference keeps the buffer
    // readable afterwards and is released by zip_source_free below.
    zip_source_keep(buffer);
    zip_t *zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("stand-in feed: cannot start a zip");
    std::list<QByteArray> contents; // alive until the archive is written
    for (const Entry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (entry.kind == Entry::Kind::directory) {
            index = zip_dir_add(zip, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads this data at zip_close and makes no copy now; a list does not move its
            // elements as it grows, so the pointers stay good.
            contents.push_back(entry.data);
            zip_source_t *source =
                zip_source_buffer(zip, contents.back().constData(), zip_uint64_t(contents.back().size()), 0);
            // Once added, the source belongs to the archive, so it is freed here only if the
            // adding failed.
            index = source ? zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0 && source)
                zip_source_free(source);
        }
        if (index < 0)
            throw std::runtime_error("stand-in feed: cannot add " + name.toStdString() + ": " + zip_strerror(zip));
        // The Unix mode sits in the upper 16 bits: a file with 0644 is 0100644, or 0x81A4, which
        // gives 0x81A40000.
        const zip_uint32_t attributes = (typeBits(entry.kind) | (entry.mode & 07777)) << 16;
        zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, attributes);
        // A fixed time, so that the same entries always make the same bytes
        // (the feed signs an archive before it is served).
        zip_file_set_mtime(zip, zip_uint64_t(index), 1'700'000'000, 0);
    }
    if (zip_close(zip) != 0)
        throw std::runtime_error("stand-in feed: cannot write the zip");

    QByteArray bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        bytes.resize(qsizetype(size));
        const zip_int64_t read = zip_source_read(buffer, bytes.data(), zip_uint64_t(size));
        // A failed read returns -1, taken here as 0, so it ends in the empty-zip exception below.
        bytes.truncate(qsizetype(std::max<zip_int64_t>(read, 0)));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    if (bytes.isEmpty())
        throw std::runtime_error("stand-in feed: empty zip");
    return bytes;
}
