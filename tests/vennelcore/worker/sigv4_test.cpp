// The signer against the worked examples of AWS's S3 documentation
// ("Signature Calculations for the Authorization Header"), whose credentials
// are AWS's published example pair.
#include <gtest/gtest.h>

#include "vennelcore/worker/sigv4.h"

namespace vennelcore::worker {
namespace {

const SigV4Credentials kAws{.access_key = "AKIAIOSFODNN7EXAMPLE",
                            .secret_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
constexpr const char* kDate = "20130524T000000Z";
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(SigV4, GetObjectExample) {
  const SigV4Request r{.method = "GET",
                       .canonical_uri = "/test.txt",
                       .query = {},
                       .headers = {{"Host", "examplebucket.s3.amazonaws.com"},
                                   {"Range", "bytes=0-9"},
                                   {"x-amz-content-sha256", kEmpty},
                                   {"x-amz-date", kDate}},
                       .payload_hash = kEmpty};
  EXPECT_EQ(canonical_request(r),
            "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
            "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
            "x-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(string_to_sign(r, kAws, kDate),
            "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
            "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
  EXPECT_EQ(authorization(r, kAws, kDate),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,"
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigV4, PutObjectExampleEncodesTheKey) {
  const std::string body = "Welcome to Amazon S3.";
  const std::string hash = sha256_hex(body);
  EXPECT_EQ(hash, "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
  EXPECT_EQ(uri_encode_path("test$file.text").substr(0), "/test%24file.text");
  const SigV4Request r{.method = "PUT",
                       .canonical_uri = "/test%24file.text",
                       .query = {},
                       .headers = {{"Host", "examplebucket.s3.amazonaws.com"},
                                   {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
                                   {"x-amz-date", kDate},
                                   {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
                                   {"x-amz-content-sha256", hash}},
                       .payload_hash = hash};
  EXPECT_EQ(signature(r, kAws, kDate), "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd");
}

TEST(SigV4, QueryParametersAreSortedAndEncoded) {
  // GET Bucket (list objects) with max-keys=2 and prefix=J.
  const SigV4Request r{.method = "GET",
                       .canonical_uri = "/",
                       .query = {{"prefix", "J"}, {"max-keys", "2"}},
                       .headers = {{"Host", "examplebucket.s3.amazonaws.com"},
                                   {"x-amz-date", kDate},
                                   {"x-amz-content-sha256", kEmpty}},
                       .payload_hash = kEmpty};
  EXPECT_EQ(signature(r, kAws, kDate), "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
}

TEST(SigV4, KeysAreEncodedPerSegment) {
  EXPECT_EQ(uri_encode_path("experiments", "vennel_experiment_k1/logs/a b+c~.txt"),
            "/experiments/vennel_experiment_k1/logs/a%20b%2Bc~.txt");
  EXPECT_EQ(uri_encode_path("b", "caf\xc3\xa9"), "/b/caf%C3%A9");
  EXPECT_EQ(uri_encode("a/b"), "a%2Fb");
  EXPECT_EQ(uri_encode("a/b", true), "a/b");
}

}  // namespace
}  // namespace vennelcore::worker
