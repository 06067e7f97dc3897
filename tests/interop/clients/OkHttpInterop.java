import java.io.File;
import java.io.IOException;
import java.net.InetSocketAddress;
import java.net.Proxy;
import java.nio.file.Files;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import okhttp3.Call;
import okhttp3.ConnectionPool;
import okhttp3.EventListener;
import okhttp3.MediaType;
import okhttp3.MultipartBody;
import okhttp3.OkHttpClient;
import okhttp3.Request;
import okhttp3.RequestBody;
import okhttp3.Response;
import okio.BufferedSink;
import okio.Okio;
import okio.Source;

// The interop flow through OkHttp 3 with a pool of one connection: every
// request of the run should travel on it (the number opened is written to
// OUT/connections). A multipart upload of known length, and one whose file
// part is streamed without a length, so OkHttp sends it chunked.
public final class OkHttpInterop {
    static final MediaType JSON = MediaType.parse("application/json; charset=utf-8");
    static final MediaType JPEG = MediaType.parse("image/jpeg");

    public static void main(String[] arguments) throws Exception {
        InteropFlow flow = new InteropFlow(arguments);
        AtomicInteger connections = new AtomicInteger();
        OkHttpClient client = new OkHttpClient.Builder()
            .connectionPool(new ConnectionPool(1, 5, TimeUnit.MINUTES))
            .callTimeout(60, TimeUnit.SECONDS)
            .eventListener(new EventListener() {
                @Override
                public void connectStart(Call call, InetSocketAddress address, Proxy proxy) {
                    connections.incrementAndGet();
                }
            })
            .build();

        if (flow.burst()) {
            flow.burst(() -> post(client, flow.base + "/ping", RequestBody.create(JSON, flow.pingJson())), connections::get);
            shutDown(client);
            return;
        }
        File photo = flow.photo.toFile();
        for (String variant : new String[] {"multipart", "stream"}) {
            String asset = flow.asset("okhttp", variant);
            String fileName = "okhttp-" + variant + " 照片.jpg";
            RequestBody file = variant.equals("multipart") ? RequestBody.create(JPEG, photo) : new RequestBody() {
                @Override
                public MediaType contentType() {
                    return JPEG;
                }

                @Override
                public long contentLength() {
                    return -1;
                }

                @Override
                public void writeTo(BufferedSink sink) throws IOException {
                    try (Source source = Okio.source(photo)) {
                        sink.writeAll(source);
                    }
                }
            };
            MultipartBody.Builder form = new MultipartBody.Builder().setType(MultipartBody.FORM);
            for (Map.Entry<String, String> field : InteropFlow.fields(asset, fileName).entrySet())
                form.addFormDataPart(field.getKey(), field.getValue());
            form.addFormDataPart("file", fileName, file);
            MultipartBody body = form.build();
            // Before it pairs, a newcomer's upload is refused; it must read the
            // refusal, which closes the connection (its body was not read).
            if (flow.mode.equals("newcomer") && variant.equals("multipart"))
                flow.step(variant, "refused", () -> post(client, flow.base + "/upload", body));
            flow.step(variant, "connect", () -> post(client, flow.base + "/connect", RequestBody.create(JSON, flow.connectJson())));
            flow.step(variant, "ping", () -> post(client, flow.base + "/ping", RequestBody.create(JSON, flow.pingJson())));
            flow.step(variant, "upload", () -> post(client, flow.base + "/upload", body));
            flow.step(variant, "list", () -> post(client, flow.base + "/assetIdList", RequestBody.create(JSON, InteropFlow.LIST_JSON)));
            flow.step(variant, "file", () -> get(client, flow.base + "/file?id=" + asset));
            flow.step(variant, "thumbnail", () -> get(client, flow.base + "/getThumbnailFile?id=" + asset));
        }
        Files.writeString(flow.out.resolve("connections"), connections.get() + "\n");
        shutDown(client);
    }

    static InteropFlow.Answer post(OkHttpClient client, String url, RequestBody body) throws IOException {
        return call(client, new Request.Builder().url(url).post(body).build());
    }

    static InteropFlow.Answer get(OkHttpClient client, String url) throws IOException {
        return call(client, new Request.Builder().url(url).get().build());
    }

    static InteropFlow.Answer call(OkHttpClient client, Request request) throws IOException {
        try (Response response = client.newCall(request).execute()) {
            return new InteropFlow.Answer(response.code(), response.body().bytes());
        }
    }

    // OkHttp's threads would otherwise keep the JVM up for a minute.
    static void shutDown(OkHttpClient client) {
        client.dispatcher().executorService().shutdown();
        client.connectionPool().evictAll();
    }
}
