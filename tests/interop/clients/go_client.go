// The interop flow through Go's net/http: an upload from a buffered
// multipart.Writer (sent with its length) and one written through io.Pipe
// while it is sent (chunked). One http.Client keeps its connection.
//
//	go_client BASE UUID NAME MODE PHOTO OUT
package main

import (
	"bytes"
	"context"
	"fmt"
	"io"
	"mime/multipart"
	"net/http"
	"net/http/httptrace"
	"net/textproto"
	"net/url"
	"os"
	"path/filepath"
	"strings"
	"sync/atomic"
	"time"
)

var (
	client      = &http.Client{Timeout: 60 * time.Second}
	connections int64
)

// A request that counts the connections the client opens for it.
func newRequest(method, target string, body io.Reader) (*http.Request, error) {
	trace := &httptrace.ClientTrace{GotConn: func(info httptrace.GotConnInfo) {
		if !info.Reused {
			atomic.AddInt64(&connections, 1)
		}
	}}
	return http.NewRequestWithContext(httptrace.WithClientTrace(context.Background(), trace), method, target, body)
}

func exchange(method, target, contentType string, body io.Reader) (int, []byte, error) {
	request, err := newRequest(method, target, body)
	if err != nil {
		return 0, nil, err
	}
	if contentType != "" {
		request.Header.Set("Content-Type", contentType)
	}
	response, err := client.Do(request)
	if err != nil {
		return 0, nil, err
	}
	defer response.Body.Close()
	bytes, err := io.ReadAll(response.Body)
	return response.StatusCode, bytes, err
}

func main() {
	base, uuid, name, mode, photo, out := os.Args[1], os.Args[2], os.Args[3], os.Args[4], os.Args[5], os.Args[6]
	os.MkdirAll(out, 0o755)
	ping := fmt.Sprintf(`{"uuid":%q}`, uuid)

	if mode == "burst" || mode == "together" {
		answeredOk := func() bool {
			status, body, err := exchange("POST", base+"/ping", "application/json", strings.NewReader(ping))
			if err != nil {
				fmt.Fprintln(os.Stderr, "ping:", err)
			}
			return err == nil && status == 200 && string(body) == `{"result":"ok"}`
		}
		ok, opened := 0, int64(-1)
		if mode == "burst" {
			for i := 0; i < 100; i++ {
				if answeredOk() {
					ok++
				}
			}
			opened = atomic.LoadInt64(&connections)
		} else {
			// 50 sent at once, one goroutine each.
			answers := make(chan bool)
			for i := 0; i < 50; i++ {
				go func() { answers <- answeredOk() }()
			}
			for i := 0; i < 50; i++ {
				if <-answers {
					ok++
				}
			}
		}
		os.WriteFile(filepath.Join(out, mode), []byte(fmt.Sprintf("%d %d\n", ok, opened)), 0o644)
		return
	}

	step := func(variant, name, method, target, contentType string, body io.Reader) {
		folder := filepath.Join(out, variant)
		os.MkdirAll(folder, 0o755)
		status, answer, err := exchange(method, target, contentType, body)
		if err != nil {
			os.WriteFile(filepath.Join(folder, name+".error"), []byte(err.Error()), 0o644)
			return
		}
		os.WriteFile(filepath.Join(folder, name+".status"), []byte(fmt.Sprint(status)), 0o644)
		os.WriteFile(filepath.Join(folder, name+".body"), answer, 0o644)
	}
	// The form as a phone writes it: the fields, then the file.
	writeForm := func(form *multipart.Writer, asset, fileName string) error {
		for _, field := range [][2]string{{"assetId", asset}, {"title", fileName}, {"albumName", "Interop"},
			{"mimeType", "image/jpeg"}, {"createdTime", "1700000000000"}, {"modifiedTime", "1700000001000"}} {
			if err := form.WriteField(field[0], field[1]); err != nil {
				return err
			}
		}
		header := textproto.MIMEHeader{}
		header.Set("Content-Disposition", fmt.Sprintf(`form-data; name="file"; filename=%q`, fileName))
		header.Set("Content-Type", "image/jpeg")
		part, err := form.CreatePart(header)
		if err != nil {
			return err
		}
		source, err := os.Open(photo)
		if err != nil {
			return err
		}
		defer source.Close()
		if _, err := io.Copy(part, source); err != nil {
			return err
		}
		return form.Close()
	}

	upload := func(variant, stepName, asset, fileName string) {
		if variant == "buffered" {
			var body bytes.Buffer
			form := multipart.NewWriter(&body)
			if err := writeForm(form, asset, fileName); err != nil {
				fmt.Fprintln(os.Stderr, "form:", err)
				os.Exit(1)
			}
			step(variant, stepName, "POST", base+"/upload", form.FormDataContentType(), &body)
			return
		}
		reader, writer := io.Pipe()
		form := multipart.NewWriter(writer)
		go func() { writer.CloseWithError(writeForm(form, asset, fileName)) }()
		step(variant, stepName, "POST", base+"/upload", form.FormDataContentType(), reader)
	}

	for _, variant := range []string{"buffered", "pipe"} {
		asset := "go-" + variant + "-" + mode
		fileName := "go-" + variant + " 照片.jpg"
		connect := fmt.Sprintf(`{"deviceName":%q,"deviceUuid":%q,"platform":"android"}`, name, uuid)
		// Before it pairs, a newcomer's upload is refused; it must read the refusal.
		if mode == "newcomer" && variant == "buffered" {
			upload(variant, "refused", asset, fileName)
		}
		step(variant, "connect", "POST", base+"/connect", "application/json", strings.NewReader(connect))
		step(variant, "ping", "POST", base+"/ping", "application/json", strings.NewReader(ping))
		upload(variant, "upload", asset, fileName)
		step(variant, "list", "POST", base+"/assetIdList", "application/json",
			strings.NewReader(`{"albumName":"","isAll":true}`))
		step(variant, "file", "GET", base+"/file?id="+url.QueryEscape(asset), "", nil)
		step(variant, "thumbnail", "GET", base+"/getThumbnailFile?id="+url.QueryEscape(asset), "", nil)
	}
	os.WriteFile(filepath.Join(out, "connections"), []byte(fmt.Sprintf("%d\n", connections)), 0o644)
}
