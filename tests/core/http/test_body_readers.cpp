#include "core/http/body_reader.h"
#include "core/http/http_limits.h"
#include "core/http/multipart_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <xxhash.h>

using namespace ombrix::http;
using json = nlohmann::ordered_json;

namespace {

// Three outcomes: a payload, no payload with an error, or tooLarge. With tooLarge both other
// members stay empty, because readBody() returns before finish().
struct Result {
    std::optional<RequestPayload> payload;
    QString error;
    bool tooLarge = false;
};

// Feeds `body` in pieces of `piece` bytes, as a network would.
Result readBody(const std::optional<QByteArray> &contentType, const QByteArray &body, const QString &folder,
                qsizetype piece)
{
    auto reader = BodyReader::create(contentType, folder);
    Result result;
    // An empty body never enters the loop, so finish() alone has to judge it. The last piece may
    // be shorter: 8 bytes in pieces of 3 arrive as 3, 3 and 2.
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const qsizetype n = qMin(piece, body.size() - at);
        // A size refusal is final; the rest of the body is not fed and finish() is not called.
        if (reader->consume(body.constData() + at, std::size_t(n)) == BodyReader::Status::TooLarge) {
            result.tooLarge = true;
            return result;
        }
    }
    // finish() comes first because some failures, such as a body that breaks off, show only once
    // the end is known; error() is read after it.
    result.payload = reader->finish();
    result.error = reader->error();
    return result;
}

// The boundary itself starts with four dashes, so a delimiter on the wire has six: ------b0undary.
const QByteArray kBoundary = "----b0undary";
const QByteArray kMultipartType = "multipart/form-data; boundary=" + kBoundary;

// headers must end with its own CRLF; the one added here then makes the blank line that ends the
// header block. The CRLF after content belongs to the next delimiter, not to the content.
QByteArray part(const QByteArray &headers, const QByteArray &content)
{
    return "--" + kBoundary + "\r\n" + headers + "\r\n" + content + "\r\n";
}
QByteArray closing()
{
    return "--" + kBoundary + "--\r\n";
}
// Sends no Content-Type, which makes the part a plain text value rather than a record;
// multipartPartKinds shows the difference.
QByteArray textPart(const QByteArray &name, const QByteArray &value)
{
    return part("Content-Disposition: form-data; name=\"" + name + "\"\r\n", value);
}

// The same size gives the same bytes, so failures repeat. i * 7919 alone would repeat every 256
// bytes; i / 251 shifts the pattern, so misplaced chunks show up. At i = 1 the value is 7919 &
// 0xff = 239. The near-miss put in the middle is 14 bytes for 14, so the size holds, and it stops
// two letters short of the real boundary.
QByteArray binaryContent(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + i / 251) & 0xff);
    // Near-misses of the delimiter must survive as content.
    bytes.replace(size / 2, 14, "\r\n--" + kBoundary.left(10));
    return bytes;
}

// A file that cannot be opened reads as empty, so comparing with non-empty content also catches a
// missing file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestBodyReaders : public QObject {
    Q_OBJECT
private slots:
    void formBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // JSON text of the values, empty: no payload
        QTest::newRow("pairs") << QByteArray("a=1&b=x+y%C3%A9") << QStringLiteral(R"({"a":"1","b":"x yé"})");
        // The % escapes here are two bytes of one UTF-8 character. In pieces of 3 the body arrives
        // as a=1, &b=, x+y, %C3, %A9, so the character is split between pieces.
        QTest::newRow("repeated key keeps last") << QByteArray("a=1&b=2&a=3") << QStringLiteral(R"({"a":"3","b":"2"})");
        QTest::newRow("second = cuts the value") << QByteArray("a=1=2") << QStringLiteral(R"({"a":"1"})");
        QTest::newRow("empty value") << QByteArray("uuid=") << QStringLiteral(R"({"uuid":""})");
        // One bad piece fails the whole body; the valid a=1 before it is not returned.
        QTest::newRow("piece without =") << QByteArray("a=1&b") << QString();
        QTest::newRow("empty body") << QByteArray("") << QString();
        QTest::newRow("non-ASCII byte") << QByteArray("a=\xc3\xa9") << QString();
        QTest::newRow("broken escape") << QByteArray("a=%zz") << QString();
        QTest::newRow("truncated escape") << QByteArray("a=%4") << QString();
        QTest::newRow("escape is not UTF-8") << QByteArray("a=%ff") << QString();
    }
    void formBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        const Result result = readBody(QByteArray("application/x-www-form-urlencoded"), body, {}, 3);
        // An empty expected text marks a body that must be refused with an error. No valid row
        // needs it, since even an empty value dumps as an object.
        if (expected.isEmpty()) {
            QVERIFY(!result.payload);
            QVERIFY(!result.error.isEmpty());
        } else {
            QVERIFY(result.payload);
            QCOMPARE(result.payload->kind, RequestPayload::Kind::Form);
            // dump() writes members in stored order, so this compares the order of keys as well as
            // their values.
            QCOMPARE(QString::fromStdString(result.payload->values.dump()), expected);
        }
    }

    void jsonBodies_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::newRow("object") << QByteArray("application/json") << QByteArray(R"({"id":7,"n":"x"})") << true;
        QTest::newRow("charset parameter")
            << QByteArray("application/json; charset=utf-8") << QByteArray(R"({"id":7})") << true;
        // Valid JSON, but the top level must be an object.
        QTest::newRow("array") << QByteArray("application/json") << QByteArray("[1]") << false;
        QTest::newRow("string") << QByteArray("application/json") << QByteArray(R"("x")") << false;
        QTest::newRow("broken") << QByteArray("application/json") << QByteArray(R"({"id":)") << false;
        QTest::newRow("bad UTF-8") << QByteArray("application/json") << QByteArray("{\"n\":\"\xff\"}") << false;
        QTest::newRow("empty") << QByteArray("application/json") << QByteArray() << false;
    }
    void jsonBodies()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        const Result result = readBody(contentType, body, {}, 2);
        QCOMPARE(result.payload.has_value(), ok);
        if (ok) {
            QCOMPARE(result.payload->kind, RequestPayload::Kind::Json);
            QVERIFY(result.payload->value("id").is_number_integer()); // keeps its type
        } else {
            QVERIFY(!result.error.isEmpty());
        }
    }

    void otherContentTypesGiveNoPayload()
    {
        const Result none = readBody(std::nullopt, "a=1", {}, 10);
        QVERIFY(!none.payload);
        QVERIFY(none.error.isEmpty()); // nothing was sent, nothing failed
        // An unknown type is an error while a missing one is not, so a caller can tell a request
        // without a body type from one that cannot be read.
        const Result unknown = readBody(QByteArray("text/plain"), "a=1", {}, 10);
        QVERIFY(!unknown.payload);
        QVERIFY(!unknown.error.isEmpty());
    }

    void inMemoryBodiesAreCapped()
    {
        // One byte over the limit. The text is neither JSON nor a form pair, yet the result must
        // be tooLarge: the cap acts while consuming, before the content is judged.
        const QByteArray big(int(kSmallBodyBytes) + 1, 'a');
        QVERIFY(readBody(QByteArray("application/json"), big, {}, 65536).tooLarge);
        QVERIFY(readBody(QByteArray("application/x-www-form-urlencoded"), big, {}, 65536).tooLarge);
        // Multipart text is held in memory too, but under its own limit.
        const QByteArray fields(int(kMaxMultipartFieldBytes) + 1, 'a');
        QVERIFY(readBody(kMultipartType, textPart("title", fields) + closing(), {}, 65536).tooLarge);
    }

    // Bodies a hostile peer sends: each is refused or read within its bounds,
    // in time linear in its size, and leaves no file anywhere.
    void hostileBodies_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // "ok", "invalid" or "too large"
        const QByteArray json = "application/json";
        // The innermost {} counts as a level: nested(1) is {} and nested(3) is {"a":{"a":{}}}.
        const auto nested = [](int depth) {
            return QByteArray("{\"a\":").repeated(depth - 1) + "{}" + QByteArray("}").repeated(depth - 1);
        };
        // Distinct keys, so none replaces another: keys(2) is {"0":0,"1":0}.
        const auto keys = [](int count) {
            QByteArray body = "{";
            for (int i = 0; i < count; ++i)
                body += (i ? ",\"" : "\"") + QByteArray::number(i) + "\":0";
            return body + "}";
        };
        // The object and its array count too.
        const auto values = [](int count) { return "{\"a\":[" + QByteArray("0,").repeated(count - 3) + "0]}"; };
        QTest::newRow("JSON 64 deep") << json << nested(kMaxJsonDepth) << "ok";
        QTest::newRow("JSON 65 deep") << json << nested(kMaxJsonDepth + 1) << "invalid";
        // Under the byte cap, so the depth has to stop it: the expected outcome is invalid, not
        // too large.
        QTest::newRow("JSON 60,000 deep") << json << QByteArray(60000, '[') << "invalid";
        // values(5) is {"a":[0,0,0]}: two repeated zeros, the last one, the array and the object.
        // A count below 3 has no meaning here.
        QTest::newRow("JSON 10,000 values") << json << values(int(kMaxJsonValues)) << "ok";
        QTest::newRow("JSON 10,001 values") << json << values(int(kMaxJsonValues) + 1) << "invalid";
        QTest::newRow("JSON 6,000 keys") << json << keys(6000) << "ok";
        // The body comes to 988,891 bytes, so the byte cap refuses it while it is still arriving.
        // The 6,000 keys above take about 53,000 bytes and pass.
        QTest::newRow("JSON 100,000 keys") << json << keys(100000) << "too large";

        // form(2) is k0=v&k1=v, with distinct names so that every field counts.
        const auto form = [](int count) {
            QByteArray body;
            for (int i = 0; i < count; ++i)
                body += (i ? "&k" : "k") + QByteArray::number(i) + "=v";
            return body;
        };
        const QByteArray formType = "application/x-www-form-urlencoded";
        QTest::newRow("form 256 fields") << formType << form(int(kMaxFormFields)) << "ok";
        QTest::newRow("form 257 fields") << formType << form(int(kMaxFormFields) + 1) << "invalid";

        // Kept without the closing delimiter, so the next row can add one more part to the same
        // list.
        QByteArray parts;
        for (int i = 0; i < int(kMaxMultipartParts); ++i)
            parts += textPart("f" + QByteArray::number(i), "v");
        QTest::newRow("multipart 64 parts") << kMultipartType << parts + closing() << "ok";
        // Too many parts is reported from consume() as too large, while too many form fields only
        // makes the body invalid.
        QTest::newRow("multipart 65 parts")
            << kMultipartType << parts + textPart("one", "more") + closing() << "too large";
        // Two halves fill the budget and the single byte in the third part goes past it. No part
        // is over the limit alone, so the sum must be what counts.
        const QByteArray half(int(kMaxMultipartFieldBytes / 2), 'a');
        QTest::newRow("multipart fields over 1 MiB together")
            << kMultipartType << textPart("a", half) + textPart("b", half) + textPart("c", "x") + closing()
            << "too large";
        // The bytes of such a part are not kept, yet they still count against the fields' budget.
        QTest::newRow("multipart binary part not named file, over the fields' budget")
            << kMultipartType
            << part("Content-Disposition: form-data; name=\"thumb\"\r\nContent-Type: image/png\r\n",
                    QByteArray(int(kMaxMultipartFieldBytes) + 1, 'p')) +
                   closing()
            << "too large";
    }
    void hostileBodies()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QTemporaryDir folder;
        const Result result = readBody(contentType, body, folder.path(), 65536);
        // Together these two checks fix the outcome: "ok" has a payload, "too large" has the flag,
        // "invalid" has neither.
        QCOMPARE(result.tooLarge, outcome == "too large");
        QCOMPARE(result.payload.has_value(), outcome == "ok");
        if (outcome == "invalid")
            QVERIFY(!result.error.isEmpty());
        if (result.payload) {
            // Its line in the log is short and one line, whatever it holds.
            const QString logged = result.payload->toLogString();
            QVERIFY(logged.size() <= kMaxLoggedChars + 1);
            QVERIFY(!logged.contains(QLatin1Char('\n')));
        }
        // result is still alive, so an empty folder means no file was left even before a payload
        // is destroyed.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void repeatedJsonKeyKeepsItsPlace()
    {
        // The second a replaces the value where the first one stood, so a stays ahead of b. The
        // nested array and object must come through unchanged.
        const Result result = readBody(QByteArray("application/json"), R"({"a":1,"b":{"c":[1,{"d":2}]},"a":3})", {}, 3);
        QVERIFY(result.payload);
        QCOMPARE(QString::fromStdString(result.payload->values.dump()),
                 QStringLiteral(R"({"a":3,"b":{"c":[1,{"d":2}]}})"));
    }

    void filePartNeedsAFolder()
    {
        // A route that keeps no files never gets a temporary file made for it.
        const QByteArray body = part("Content-Disposition: form-data; name=\"file\"; filename=\"a.jpg\"\r\n"
                                     "Content-Type: image/jpeg\r\n",
                                     "JPEGDATA") +
                                closing();
        // A null folder stands for a route without storage. The file part then fails the whole
        // body instead of being skipped.
        const Result result = readBody(kMultipartType, body, QString(), 7);
        QVERIFY(!result.payload);
        QVERIFY(!result.error.isEmpty());
    }

    void multipartUploadStreamsToFile_data()
    {
        QTest::addColumn<qsizetype>("piece");
        QTest::newRow("1 byte") << qsizetype(1);
        QTest::newRow("13 bytes") << qsizetype(13);
        QTest::newRow("delimiter length") << qsizetype(kBoundary.size() + 4);
        QTest::newRow("4 KiB + 1") << qsizetype(4097);
        QTest::newRow("64 KiB") << qsizetype(65536);
        QTest::newRow("whole") << qsizetype(1 << 30);
    }
    void multipartUploadStreamsToFile()
    {
        QFETCH(qsizetype, piece);
        QTemporaryDir folder;
        const QByteArray content = binaryContent(piece == 1 ? 20000 : 300000);
        const QByteArray body = "preamble is ignored\r\n" + textPart("assetId", "A1") +
                                part("Content-Disposition: form-data; name=\"file\"; filename=\"IMG_1.JPG\"\r\n"
                                     "Content-Type: image/jpeg\r\nContent-Transfer-Encoding: BINARY\r\n",
                                     content) +
                                textPart("albumName", "Camera \xe7\x9b\xb8\xe5\x86\x8c") + closing() + "epilogue";
        {
            const Result result = readBody(kMultipartType, body, folder.path(), piece);
            QVERIFY2(result.payload, qPrintable(result.error));
            const RequestPayload &payload = *result.payload;
            QCOMPARE(payload.kind, RequestPayload::Kind::Multipart);
            QCOMPARE(payload.text("assetId"), QStringLiteral("A1"));
            const UploadedFile *file = payload.file(QStringLiteral("file"));
            QVERIFY(file);
            QCOMPARE(file->fileName, QStringLiteral("IMG_1.JPG"));
            QCOMPARE(file->mimeType, QStringLiteral("image/jpeg"));
            QCOMPARE(file->transferEncoding, QStringLiteral("BINARY"));
            QCOMPARE(file->size, content.size());
            const XXH128_hash_t expected = XXH3_128bits(content.constData(), std::size_t(content.size()));
            QCOMPARE(file->hash, (ombrix::ContentHash{expected.high64, expected.low64}));
            QVERIFY(file->content->path().startsWith(folder.path() + QLatin1Char('/')));
            QCOMPARE(readFile(file->content->path()), content);
            // Fields hold every text part, also those after the file.
            QVERIFY(file->fields);
            QCOMPARE(file->fields->value(QStringLiteral("assetId")), QStringLiteral("A1"));
            QCOMPARE(file->fields->value(QStringLiteral("albumName")), QStringLiteral("Camera 相册"));
        }
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList()); // removed with the payload
    }

    void committedFileOutlivesItsOwner()
    {
        QTemporaryDir folder;
        const QString finalPath = folder.path() + "/IMG_1.JPG";
        // The target already exists, so commitTo() has to replace it rather than fail.
        QFile old(finalPath);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        {
            const QByteArray body = part("Content-Disposition: form-data; name=\"file\"; filename=\"IMG_1.JPG\"\r\n"
                                         "Content-Type: image/jpeg\r\n",
                                         "new content") +
                                    closing();
            const Result result = readBody(kMultipartType, body, folder.path(), 1 << 20);
            QVERIFY(result.payload);
            QString error;
            // Called while the payload still owns the file; the end of this block then destroys
            // that payload, which must no longer remove what was committed.
            QVERIFY2(result.payload->file("file")->content->commitTo(finalPath, &error), qPrintable(error));
        }
        QCOMPARE(readFile(finalPath), QByteArray("new content"));
        // One entry only: the committed file is there under its final name and no temporary one is
        // left beside it.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"IMG_1.JPG"});
    }

    void multipartPartKinds()
    {
        QTemporaryDir folder;
        const QByteArray body =
            part("Content-Disposition: form-data; name=\"title\"\r\nContent-Type: text/plain; charset=iso-8859-1\r\n",
                 "caf\xe9") +
            part("Content-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json\r\n", "{}") +
            part("Content-Disposition: form-data; name=\"file\"; filename=\"note.txt\"\r\nContent-Type: text/plain\r\n",
                 "photo bytes under a text type") +
            part("Content-Disposition: form-data; name=\"thumb\"\r\nContent-Type: image/png\r\n", "PNG") + closing();
        const Result result = readBody(kMultipartType, body, folder.path(), 5);
        QVERIFY2(result.payload, qPrintable(result.error));
        const RequestPayload &payload = *result.payload;
        // Parts with a Content-Type are records; text ones keep no bytes but their text is a field.
        const UploadedFile *title = payload.file(QStringLiteral("title"));
        QVERIFY(title && !title->content);
        // The byte 0xe9 is not valid UTF-8 on its own; it becomes é only because the charset
        // parameter of the part is applied.
        QCOMPARE(title->fields->value(QStringLiteral("title")), QStringLiteral("café"));
        // Reached through the title record, so the fields cover the text of the whole form, not
        // just of the part they are read from.
        QCOMPARE(title->fields->value(QStringLiteral("meta")), QStringLiteral("{}"));
        // A Content-Type, even a text one, makes the part a record, so the plain text lookup finds
        // nothing.
        QVERIFY(!payload.text("title"));
        // The file part keeps its bytes whatever its media type says.
        const UploadedFile *file = payload.file(QStringLiteral("file"));
        QVERIFY(file && file->content);
        QCOMPARE(readFile(file->content->path()), QByteArray("photo bytes under a text type"));
        QVERIFY(!file->fields->contains(QStringLiteral("file")));
        // Any other binary part is counted, not kept: only the upload goes to disk.
        const UploadedFile *thumb = payload.file(QStringLiteral("thumb"));
        QVERIFY(thumb && !thumb->content);
        QCOMPARE(thumb->size, 3);
    }

    void multipartFailures_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // A complete file part put before the fault, so that a file is already being received when
        // the body fails and has to be cleaned up.
        const QByteArray file = part("Content-Disposition: form-data; name=\"file\"; filename=\"a.jpg\"\r\n"
                                     "Content-Type: image/jpeg\r\n",
                                     "JPEGDATA");
        QTest::newRow("no Content-Disposition")
            << kMultipartType << file + part("Content-Type: image/png\r\n", "x") + closing()
            << QStringLiteral("Mime Multipart doesn't contain a Content-Disposition header value");
        QTest::newRow("bad transfer encoding")
            << kMultipartType
            << file +
                   part("Content-Disposition: form-data; name=\"x\"\r\nContent-Transfer-Encoding: base64\r\n", "eA==") +
                   closing()
            << QStringLiteral("Unsupported contentTransferEncoding: base64");
        // Cuts the final CRLF and one content byte, leaving JPEGDAT with no delimiter after it.
        QTest::newRow("broken off") << kMultipartType << file.left(file.size() - 3) << QString();
        QTest::newRow("no closing boundary") << kMultipartType << file << QString();
        QTest::newRow("no boundary parameter") << QByteArray("multipart/form-data") << file + closing() << QString();
        // Without a charset the text is taken as UTF-8, and 0xff cannot occur there.
        QTest::newRow("bad UTF-8 text") << kMultipartType << textPart("title", "\xff\xfe") + closing() << QString();
    }
    void multipartFailures()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QTemporaryDir folder;
        const Result result = readBody(contentType, body, folder.path(), 4);
        QVERIFY(!result.payload);
        QVERIFY(!result.error.isEmpty());
        // An empty expected error accepts any message; only the rows with a text fix the exact
        // wording.
        if (!error.isEmpty())
            QCOMPARE(result.error, error);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestBodyReaders)
#include "test_body_readers.moc"
