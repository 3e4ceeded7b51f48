// The floor of the stop-to-paste figure: the same WAV uploaded to the same local server by a
// bare libcurl client, as the program's transcription upload forms it, over one kept connection.
// Usage: e2e_upload_floor URL KEY WAV MODEL COUNT. Prints the median seconds of one upload.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s URL KEY WAV MODEL COUNT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  std::vector<char> wav{std::istreambuf_iterator<char>(in), {}};
  if (wav.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  std::string authorization = std::string("Authorization: Bearer ") + argv[2];
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  std::vector<double> seconds;
  for (int i = 0, count = std::stoi(argv[5]); i < count; ++i) {
    curl_mime* form = curl_mime_init(easy);
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, "file");
    curl_mime_data(part, wav.data(), wav.size());
    curl_mime_filename(part, "audio.wav");
    curl_mime_type(part, "audio/wav");
    const char* fields[][2] = {{"model", argv[4]}, {"response_format", "json"}, {"language", "en"}};
    for (auto& field : fields) {
      part = curl_mime_addpart(form);
      curl_mime_name(part, field[0]);
      curl_mime_data(part, field[1], CURL_ZERO_TERMINATED);
    }
    curl_easy_setopt(easy, CURLOPT_URL, argv[1]);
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
      return 1;
    }
    seconds.push_back(std::chrono::duration<double>(end - start).count());
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.6f\n", seconds[seconds.size() / 2]);
  return 0;
}
