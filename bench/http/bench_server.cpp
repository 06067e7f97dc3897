// The transport under test, alone in its process. It serves two routes on
// 127.0.0.1 and an ephemeral port, which it prints on its first output line:
//   /upload  a multipart upload whose "file" part is committed under its file
//            name in <root>/uploads, as the real upload route does;
//   /file    the file of <root> named by the "name" parameter, as a file answer.
// It ends by itself after --lifetime seconds, or when its parent ends it.

#include "core/http/http_transport.h"
#include "core/http/route_handler.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace ombrix::http;
using json = nlohmann::ordered_json;

namespace {

class UploadHandler : public RouteHandler {
public:
    explicit UploadHandler(QString folder)
        : folder_(std::move(folder))
    {
    }

    QCoro::Task<HttpResponse> build(HttpRequest request) override
    {
        const UploadedFile *file = request.payload ? request.payload->file(QStringLiteral("file")) : nullptr;
        if (!file || !file->content || !file->fileName)
            co_return HttpResponse::json({{"result", "no file"}});
        const QString name = QFileInfo(*file->fileName).fileName();
        QString error;
        if (name.isEmpty() || !file->content->commitTo(folder_ + QLatin1Char('/') + name, &error))
            co_return HttpResponse::json({{"result", "fail"}, {"error", error.toStdString()}});
        co_return HttpResponse::json(
            {{"result", "success"}, {"size", file->size}, {"xxh3", file->hash.hex().toStdString()}});
    }

private:
    QString folder_;
};

class FileHandler : public RouteHandler {
public:
    explicit FileHandler(QString root)
        : root_(std::move(root))
    {
    }

    QCoro::Task<HttpResponse> build(HttpRequest request) override
    {
        const QString name = QFileInfo(request.parameter(QStringLiteral("name")).value_or(QString())).fileName();
        co_return HttpResponse::file(root_ + QLatin1Char('/') + name);
    }

private:
    QString root_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption(
        {QStringLiteral("root"), QStringLiteral("Folder with the files to serve."), QStringLiteral("dir")});
    options.addOption({QStringLiteral("lifetime"), QStringLiteral("Seconds before the server ends by itself."),
                       QStringLiteral("seconds"), QStringLiteral("600")});
    options.process(app);
    const QString root = QDir(options.value(QStringLiteral("root"))).absolutePath();
    if (!options.isSet(QStringLiteral("root")) || !QFileInfo(root).isDir()) {
        std::fprintf(stderr, "bench_http_server: --root must name a folder\n");
        return 2;
    }
    const QString uploads = root + QStringLiteral("/uploads");

    UploadHandler upload(uploads);
    FileHandler file(root);
    Router router;
    router.add({QStringLiteral("/upload"), MethodRule::Any, &upload, BodyPolicy::upload(), fixedFolder(uploads)});
    router.add({QStringLiteral("/file"), MethodRule::GetOnly, &file, {}});

    HttpTransport transport(router);
    QString error;
    if (!transport.listen(QHostAddress::LocalHost, 0, &error)) {
        std::fprintf(stderr, "bench_http_server: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%u\n", unsigned(transport.port()));
    std::fflush(stdout);

    QTimer::singleShot(options.value(QStringLiteral("lifetime")).toInt() * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
