import java.io.InputStream;
import java.io.OutputStream;
import java.net.HttpURLConnection;
import java.net.URL;
import java.nio.charset.StandardCharsets;

// The interop flow through the JDK's own HttpURLConnection, as older Android
// code writes it: every body of one run sent with a fixed length
// (setFixedLengthStreamingMode), and every body of a second run chunked
// (setChunkedStreamingMode). The JDK keeps the connection alive between them.
public final class UrlConnectionInterop {
    public static void main(String[] arguments) throws Exception {
        InteropFlow flow = new InteropFlow(arguments);
        if (flow.burst()) {
            flow.burst(() -> exchange("POST", flow.base + "/ping", "application/json", utf8(flow.pingJson()), false), () -> -1);
            return;
        }
        for (String variant : new String[] {"fixed", "chunked"}) {
            boolean chunked = variant.equals("chunked");
            String asset = flow.asset("urlconnection", variant);
            String fileName = "urlconnection-" + variant + " 照片.jpg";
            String boundary = "----InteropBoundary" + System.nanoTime();
            byte[] form = flow.multipart(boundary, InteropFlow.fields(asset, fileName), fileName);
            // Before it pairs, a newcomer's upload is refused; it must read the refusal.
            if (flow.mode.equals("newcomer") && !chunked)
                flow.step(variant, "refused", () -> exchange("POST", flow.base + "/upload", "multipart/form-data; boundary=" + boundary, form, chunked));
            flow.step(variant, "connect", () -> exchange("POST", flow.base + "/connect", "application/json", utf8(flow.connectJson()), chunked));
            flow.step(variant, "ping", () -> exchange("POST", flow.base + "/ping", "application/json", utf8(flow.pingJson()), chunked));
            flow.step(variant, "upload", () -> exchange("POST", flow.base + "/upload", "multipart/form-data; boundary=" + boundary, form, chunked));
            flow.step(variant, "list", () -> exchange("POST", flow.base + "/assetIdList", "application/json", utf8(InteropFlow.LIST_JSON), chunked));
            flow.step(variant, "file", () -> exchange("GET", flow.base + "/file?id=" + asset, null, null, false));
            flow.step(variant, "thumbnail", () -> exchange("GET", flow.base + "/getThumbnailFile?id=" + asset, null, null, false));
        }
    }

    static byte[] utf8(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    static InteropFlow.Answer exchange(String method, String url, String type, byte[] body, boolean chunked) throws Exception {
        HttpURLConnection connection = (HttpURLConnection) new URL(url).openConnection();
        connection.setConnectTimeout(60000);
        connection.setReadTimeout(60000);
        connection.setRequestMethod(method);
        if (body != null) {
            connection.setDoOutput(true);
            connection.setRequestProperty("Content-Type", type);
            if (chunked)
                connection.setChunkedStreamingMode(64 * 1024);
            else
                connection.setFixedLengthStreamingMode(body.length);
            try (OutputStream out = connection.getOutputStream()) {
                out.write(body);
            }
        }
        int status = connection.getResponseCode();
        InputStream in = status >= 400 ? connection.getErrorStream() : connection.getInputStream();
        byte[] bytes = new byte[0];
        if (in != null) {
            try (in) {
                bytes = in.readAllBytes();
            }
        }
        return new InteropFlow.Answer(status, bytes);
    }
}
