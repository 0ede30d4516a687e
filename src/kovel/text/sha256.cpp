/*
 * Computes SHA-256 over text that may arrive in pieces. add keeps a running state, compresses full
 * 64-byte blocks and holds back the remainder; hex pads that remainder and writes out the result.
 * Both go through compress_blocks, which picks the processor's SHA instructions or the plain loop,
 * two routes to the same state. sha256_hex does it all for one text.
 */
#include "kovel/text/sha256.h"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// The alignment is required by _mm_load_si128 in compress_sha, which reads these constants four at
// a time.
alignas(16) constexpr std::array<std::uint32_t, 64> K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(std::array<std::uint32_t, 8>& h, const unsigned char* block) {
  std::uint32_t w[64];
  // SHA-256 reads its words big-endian; assembling them by shifts gives that on any host.
  for (int i = 0; i < 16; i++)
    w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
           std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
  for (int i = 16; i < 64; i++) {
    const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // The eighth working variable is called k because h is the state; it is not the constant table
  // K.
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; i++) {
    const std::uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
    const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The block's result is added to the state it started from, so blocks must be compressed in
  // order.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

#if defined(__x86_64__)
// The same blocks by x86-64's SHA extensions, several times faster: the
// state held as the instructions take it (ABEF and CDGH), each group of
// four rounds given its four words of the schedule and their constants.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha(std::array<std::uint32_t, 8>& h,
                                                               const unsigned char* data, std::size_t blocks) {
  // Reverses the bytes within each 32-bit word, doing what the shifts do in compress.
  const __m128i big_endian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // From the lowest lane up, tmp becomes b, a, d, c and the next line gives h, g, f, e. Joining
  // their halves yields f, e, b, a for ABEF and h, g, d, c for CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h.data())), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h.data() + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);
  for (; blocks > 0; blocks--, data += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i w[4];  // the last sixteen words of the schedule, four to each
    for (int g = 0; g < 16; g++) {
      // The four vectors form a ring: the slot for this group holds the words from sixteen rounds
      // back, which are used one last time and then overwritten.
      __m128i& words = w[g % 4];
      if (g < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), big_endian);
      } else {
        // The first instruction gives w[i-16] + s0 and the shifted pair supplies w[i-7]. The last
        // instruction adds s1, including for the upper two words, which depend on the lower two
        // just made.
        const __m128i before = _mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]);
        const __m128i seventh = _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4);
        words = _mm_sha256msg2_epu32(_mm_add_epi32(before, seventh), w[(g + 3) % 4]);
      }
      const __m128i k = _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(K.data() + 4 * g)));
      // Each instruction does two rounds with the low two words of k and returns the new ABEF,
      // while the old ABEF becomes the new CDGH. The names are therefore swapped after the first
      // call and right again after the second, which takes the upper two words moved down by 0x0E.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  // Undoes the rearrangement from the start, so h again holds a to h in order and either route can
  // continue from it.
  tmp = _mm_shuffle_epi32(abef, 0x1B);
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h.data()), _mm_blend_epi16(tmp, cdgh, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h.data() + 4), _mm_alignr_epi8(cdgh, tmp, 8));
}

// Whether this CPU has the SHA extensions, and SSSE3 and SSE4.1 beside.
bool has_sha() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 1 is asked first for the older extensions, as compress_sha also uses their shuffle, align
  // and blend instructions. The SHA bit is in leaf 7.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSSE3) == 0 || (c & bit_SSE4_1) == 0) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_SHA) != 0;
}
#endif

void compress_blocks(std::array<std::uint32_t, 8>& h, const unsigned char* data, std::size_t blocks,
                     [[maybe_unused]] bool portable) {
#if defined(__x86_64__)
  // The processor is queried once, on the first call, and the answer is kept for the life of the
  // program.
  static const bool sha = has_sha();
  if (sha && !portable) {
    compress_sha(h, data, blocks);
    return;
  }
#endif
  for (; blocks > 0; blocks--, data += 64) compress(h, data);
}

}  // namespace

// Between calls held_ stays below 64 and block_ holds just the bytes not yet compressed, so the
// way a text is split does not change its digest.
void Sha256::add(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  length_ += size;
  if (held_ > 0) {
    const std::size_t take = std::min(size, sizeof block_ - held_);
    std::copy(data, data + take, block_ + held_);
    held_ += take;
    data += take;
    size -= take;
    // The input ran out before the block was full, so it waits for more.
    if (held_ < sizeof block_) return;
    compress_blocks(h_, block_, 1, portable_);
    held_ = 0;
  }
  // Whole blocks are compressed straight from the input without passing through block_.
  compress_blocks(h_, data, size / 64, portable_);
  data += size / 64 * 64;
  size %= 64;
  std::copy(data, data + size, block_);
  held_ = size;
}

// Pads copies of the state and the held bytes, so the object is unchanged and add may go on
// afterwards.
std::string Sha256::hex() const {
  // The last bytes, a 1 bit, zeros, and the length in bits: one block or two.
  std::array<std::uint32_t, 8> h = h_;
  unsigned char tail[128] = {};
  std::copy(block_, block_ + held_, tail);
  tail[held_] = 0x80;
  // The 0x80 byte and the 8-byte length need nine bytes: 55 held bytes fill one block exactly,
  // while 56 need a second.
  const std::size_t blocks = held_ < 56 ? 1 : 2;
  const std::uint64_t bits = length_ * 8;
  // Stores the length big-endian in the last eight bytes of the final block, lowest byte last.
  for (int i = 0; i < 8; i++) tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  compress_blocks(h, tail, blocks, portable_);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const std::uint32_t word : h)
    for (int shift = 28; shift >= 0; shift -= 4) out += HEX[(word >> shift) & 0xf];
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.hex();
}
