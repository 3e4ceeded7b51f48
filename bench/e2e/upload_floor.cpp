// The floor of the stop-to-paste figure: a WAV uploaded to the same local server by a bare
// libcurl client, as the program's transcription upload forms it, over one kept connection.
// Usage: e2e_upload_floor URL KEY MODEL. Each line read from standard input names a WAV file to
// upload; the upload's seconds are written back as one line, so that the benchmark can take the
// floor's turns between the program's dictations, each with the WAV the program just sent.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// One upload's seconds; negative when it failed.
double upload(CURL* easy, const char* url, curl_slist* headers, const char* model,
              const std::vector<char>& wav) {
  curl_mime* form = curl_mime_init(easy);
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, "file");
  curl_mime_data(part, wav.data(), wav.size());
  curl_mime_filename(part, "audio.wav");
  curl_mime_type(part, "audio/wav");
  const char* fields[][2] = {{"model", model}, {"response_format", "json"}, {"language", "en"}};
  for (auto& field : fields) {
    part = curl_mime_addpart(form);
    curl_mime_name(part, field[0]);
    curl_mime_data(part, field[1], CURL_ZERO_TERMINATED);
  }
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_MIMEPOST, form);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  auto start = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(easy);
  auto end = std::chrono::steady_clock::now();
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_mime_free(form);
  if (code != CURLE_OK || status != 200) {
    std::fprintf(stderr, "upload failed: %s, status %ld\n", curl_easy_strerror(code), status);
    return -1;
  }
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL KEY MODEL\n", argv[0]);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  std::string authorization = std::string("Authorization: Bearer ") + argv[2];
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  int status = 0;
  for (std::string path; std::getline(std::cin, path);) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> wav{std::istreambuf_iterator<char>(in), {}};
    if (wav.empty()) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      status = 2;
      break;
    }
    double seconds = upload(easy, argv[1], headers, argv[3], wav);
    if (seconds < 0) {
      status = 1;
      break;
    }
    std::printf("%.6f\n", seconds);
    std::fflush(stdout);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return status;
}
