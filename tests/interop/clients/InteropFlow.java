import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;

// What the two Java clients share: their arguments, the texts they send, and
// writing down each answer where the suite reads it.
//   CLIENT BASE UUID NAME MODE PHOTO OUT
final class InteropFlow {
    record Answer(int status, byte[] body) {}

    interface Exchange {
        Answer run() throws Exception;
    }

    final String base, uuid, name, mode;
    final Path photo, out;

    InteropFlow(String[] arguments) throws IOException {
        base = arguments[0];
        uuid = arguments[1];
        name = arguments[2];
        mode = arguments[3];
        photo = Path.of(arguments[4]);
        out = Path.of(arguments[5]);
        Files.createDirectories(out);
    }

    boolean burst() {
        return mode.equals("burst") || mode.equals("together");
    }

    // burst: 100 heartbeats in a row; together: 50 sent at once from as many
    // threads. `connections` is how many the client opened (-1: not known).
    void burst(Exchange ping, java.util.function.IntSupplier connections) throws Exception {
        int ok = 0;
        if (mode.equals("burst")) {
            for (int i = 0; i < 100; ++i)
                ok += answeredOk(ping) ? 1 : 0;
        } else {
            java.util.concurrent.ExecutorService threads = java.util.concurrent.Executors.newFixedThreadPool(50);
            java.util.List<java.util.concurrent.Future<Boolean>> sent = new java.util.ArrayList<>();
            for (int i = 0; i < 50; ++i)
                sent.add(threads.submit(() -> answeredOk(ping)));
            for (java.util.concurrent.Future<Boolean> answer : sent)
                ok += answer.get() ? 1 : 0;
            threads.shutdown();
        }
        Files.writeString(out.resolve(mode), ok + " " + (mode.equals("burst") ? connections.getAsInt() : -1) + "\n");
    }

    private static boolean answeredOk(Exchange ping) {
        try {
            Answer answer = ping.run();
            return answer.status() == 200 && new String(answer.body(), StandardCharsets.UTF_8).equals("{\"result\":\"ok\"}");
        } catch (Exception error) {
            System.err.println("ping: " + error);
            return false;
        }
    }

    void step(String variant, String step, Exchange exchange) throws IOException {
        Path folder = Files.createDirectories(out.resolve(variant));
        try {
            Answer answer = exchange.run();
            Files.writeString(folder.resolve(step + ".status"), Integer.toString(answer.status()));
            Files.write(folder.resolve(step + ".body"), answer.body());
        } catch (Exception error) {
            Files.writeString(folder.resolve(step + ".error"), error.toString());
        }
    }

    String asset(String stack, String variant) {
        return stack + "-" + variant + "-" + mode;
    }

    String connectJson() {
        return "{\"deviceName\":\"" + name + "\",\"deviceUuid\":\"" + uuid + "\",\"platform\":\"android\"}";
    }

    String pingJson() {
        return "{\"uuid\":\"" + uuid + "\"}";
    }

    static final String LIST_JSON = "{\"albumName\":\"\",\"isAll\":true}";

    static Map<String, String> fields(String asset, String fileName) {
        Map<String, String> fields = new LinkedHashMap<>();
        fields.put("assetId", asset);
        fields.put("title", fileName);
        fields.put("albumName", "Interop");
        fields.put("mimeType", "image/jpeg");
        fields.put("createdTime", "1700000000000");
        fields.put("modifiedTime", "1700000001000");
        return fields;
    }

    // A multipart body as a phone's own code writes it by hand.
    byte[] multipart(String boundary, Map<String, String> fields, String fileName) throws IOException {
        ByteArrayOutputStream body = new ByteArrayOutputStream();
        StringBuilder head = new StringBuilder();
        for (Map.Entry<String, String> field : fields.entrySet())
            head.append("--").append(boundary).append("\r\nContent-Disposition: form-data; name=\"")
                .append(field.getKey()).append("\"\r\n\r\n").append(field.getValue()).append("\r\n");
        head.append("--").append(boundary).append("\r\nContent-Disposition: form-data; name=\"file\"; filename=\"")
            .append(fileName).append("\"\r\nContent-Type: image/jpeg\r\n\r\n");
        body.write(head.toString().getBytes(StandardCharsets.UTF_8));
        body.write(Files.readAllBytes(photo));
        body.write(("\r\n--" + boundary + "--\r\n").getBytes(StandardCharsets.UTF_8));
        return body.toByteArray();
    }
}
