// Encrypted record streams: the published known answer, the FILEPASS messages,
// files LibreOffice encrypted (checked against msoffcrypto-tool's decryption),
// and our encrypted saves decrypted by msoffcrypto-tool, xlrd and LibreOffice.
#include <gtest/gtest.h>

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/BIFFRecs.h"
#include "engine/core/Digest.h"
#include "engine/core/XLSEncryption.h"
#include "engine/core/XLSStream.h"
#include "engine/core/tests/CoreTestSupport.h"

using namespace xls;
using coretest::DataFile;
using coretest::RunShell;
using coretest::TempDir;

namespace {

std::vector<uint8_t> FromHex(const char* h) {
  std::vector<uint8_t> v;
  for (size_t i = 0; h[i] && h[i + 1]; i += 2) v.push_back(static_cast<uint8_t>(std::stoi(std::string(h + i, 2), nullptr, 16)));
  return v;
}

// ---- An independent reference of the key derivation, built on nettle ----------

std::array<uint8_t, 16> NettleMD5(const std::vector<uint8_t>& m) {
  md5_ctx c;
  md5_init(&c);
  md5_update(&c, m.size(), m.data());
  std::array<uint8_t, 16> d;
  md5_digest(&c, 16, d.data());
  return d;
}

struct Reference {
  std::array<uint8_t, 16> h1;
  Reference(const std::u16string& password, const uint8_t* salt) {
    std::vector<uint8_t> pw;
    for (char16_t c : password) {
      pw.push_back(static_cast<uint8_t>(c));
      pw.push_back(static_cast<uint8_t>(c >> 8));
    }
    auto h0 = NettleMD5(pw);
    std::vector<uint8_t> buf;
    for (int i = 0; i < 16; ++i) {
      buf.insert(buf.end(), h0.begin(), h0.begin() + 5);
      buf.insert(buf.end(), salt, salt + 16);
    }
    h1 = NettleMD5(buf);
  }
  std::array<uint8_t, 16> BlockKey(uint32_t b) const {
    std::vector<uint8_t> m(h1.begin(), h1.begin() + 5);
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(b >> (8 * i)));
    return NettleMD5(m);
  }
  // Keystream bytes for stream positions [from, to).
  std::vector<uint8_t> KeyStream(uint32_t from, uint32_t to) const {
    std::vector<uint8_t> out;
    for (uint32_t b = from / 1024; b * 1024 < to; ++b) {
      std::vector<uint8_t> ks(1024, 0);
      auto key = BlockKey(b);
      arcfour_ctx c;
      arcfour_set_key(&c, 16, key.data());
      arcfour_crypt(&c, 1024, ks.data(), ks.data());
      for (uint32_t p = std::max(from, b * 1024); p < std::min(to, (b + 1) * 1024); ++p) out.push_back(ks[p - b * 1024]);
    }
    return out;
  }
  // A FILEPASS body for this password made without our code.
  std::vector<uint8_t> FilePass(const uint8_t* salt, const uint8_t* verifier) const {
    std::vector<uint8_t> fp = {1, 0, 1, 0, 1, 0};
    fp.insert(fp.end(), salt, salt + 16);
    std::vector<uint8_t> v(verifier, verifier + 16);
    auto hash = NettleMD5(v);
    v.insert(v.end(), hash.begin(), hash.end());
    auto key = BlockKey(0);
    arcfour_ctx c;
    arcfour_set_key(&c, 16, key.data());
    arcfour_crypt(&c, 32, v.data(), v.data());
    fp.insert(fp.end(), v.begin(), v.end());
    return fp;
  }
};

// The published known answer: password "password1".
const char* kSalt = "e8772c1d91c56a37964761b280183217";
const char* kVerifier = "c9e997d454973d310bb1ba701426837e";
const char* kVerifierHash = "b1de178f07e989c44dae5e4cf96ac407";

std::vector<uint8_t> KnownFilePass() {
  std::vector<uint8_t> fp = {1, 0, 1, 0, 1, 0};
  for (const char* h : {kSalt, kVerifier, kVerifierHash}) {
    auto b = FromHex(h);
    fp.insert(fp.end(), b.begin(), b.end());
  }
  return fp;
}

// ---- Streams and files ------------------------------------------------------

std::vector<uint8_t> Image(const std::vector<uint8_t>& workbook) {
  cfb::CompoundFile f;
  f.Root().CreateStream(u"Workbook").Data() = workbook;
  return f.Save();
}

std::vector<uint8_t> WorkbookOf(const std::string& path) {
  auto f = cfb::CompoundFile::OpenFile(path);
  return f->Root().OpenStream(u"Workbook")->Data();
}

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

void AddRecord(std::vector<uint8_t>& s, uint16_t id, const std::vector<uint8_t>& data) {
  Put16(s, id);
  Put16(s, static_cast<uint16_t>(data.size()));
  s.insert(s.end(), data.begin(), data.end());
}

struct Decrypted {
  std::vector<uint8_t> stream;
  int32_t filePassAt = -1;
};

// Reads a record stream the way the workbook reader does: headers, FILEPASS in
// clear and handed to the handler, every other body through ReadRecordData.
Decrypted ReadDecrypted(const std::vector<uint8_t>& image, const std::u16string& password) {
  vcl::TMemoryStream src(image);
  TXLSStream s;
  s.SetSourceStream(&src);
  EXPECT_EQ(s.OpenRead(u""), xvExcel97);
  Decrypted out;
  TBIFFHeader h;
  std::vector<uint8_t> data;
  for (;;) {
    int32_t pos = s.GetPos();
    if (s.ReadHeader(h) != 4) break;
    data.assign(h.Length, 0);
    if (h.RecID == BIFFRECID_FILEPASS) {
      out.filePassAt = pos;
      s.ReadData(data.data(), h.Length);
      ReadFilePass(s, data.data(), h.Length, password, {});
    } else {
      s.ReadRecordData(h.RecID, data.data(), h.Length);
    }
    AddRecord(out.stream, h.RecID, data);
  }
  return out;
}

// Saves a record stream with a password: each FILEPASS record of the input is
// replaced by a new one. Returns the stream as it stood before encryption.
std::vector<uint8_t> SaveEncrypted(const std::string& path, const std::vector<uint8_t>& records,
                                   const std::u16string& password) {
  TXLSStream w;
  w.OpenWrite(vcl::Utf8ToWide(path), xvExcel97);
  for (size_t p = 0; p + 4 <= records.size();) {
    uint16_t id = static_cast<uint16_t>(records[p] | (records[p + 1] << 8));
    uint16_t len = static_cast<uint16_t>(records[p + 2] | (records[p + 3] << 8));
    if (id == BIFFRECID_FILEPASS)
      w.WriteFilePass(password);
    else
      w.WriteRaw(records.data() + p, 4 + len);
    p += 4 + len;
  }
  std::vector<uint8_t> clear = w.RootStorage()->OpenStream(u"Workbook")->Data();
  w.EncryptStream();
  w.Close();
  return clear;
}

// msoffcrypto-tool blanks the FILEPASS record; so do we before comparing.
std::vector<uint8_t> BlankFilePass(std::vector<uint8_t> s, int32_t at) {
  if (at >= 0) std::fill(s.begin() + at, s.begin() + at + 4 + TXLSStream::FilePassLength, 0);
  return s;
}

std::vector<uint8_t> Msoffcrypto(const std::string& in, const std::string& password, const TempDir& tmp) {
  std::string out = tmp / "msoffcrypto-out.xls";
  std::remove(out.c_str());
  std::string log = RunShell("msoffcrypto-tool -p '" + password + "' '" + in + "' '" + out + "'");
  EXPECT_TRUE(cfb::CompoundFile::IsStorageFile(out)) << log;
  if (!cfb::CompoundFile::IsStorageFile(out)) return {};
  std::vector<uint8_t> wb = WorkbookOf(out);
  std::rename(out.c_str(), (in + ".clear").c_str());
  return wb;
}

// Every cell of every sheet as xlrd reads it, one line per cell.
std::string XlrdCells(const std::string& path) {
  return RunShell(
      "/usr/bin/python3 -c \"import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1])\n"
      "for s in b.sheets():\n"
      "    for r in range(s.nrows):\n"
      "        for c in range(s.ncols):\n"
      "            v = s.cell_value(r, c)\n"
      "            if v != '': print(s.name, r, c, repr(v))\n\" '" +
      path + "'");
}

int RecordsCrossingBlocks(const std::vector<uint8_t>& s) {
  int n = 0;
  for (size_t p = 0; p + 4 <= s.size();) {
    size_t len = s[p + 2] | (s[p + 3] << 8);
    if (len > 0 && (p + 4) / 1024 != (p + 3 + len) / 1024) ++n;
    p += 4 + len;
  }
  return n;
}

}  // namespace

// ---- Key derivation -------------------------------------------------------------

TEST(XLSEncryptionTest, PublishedKnownAnswerAndPositionalKeystream) {
  auto fp = KnownFilePass();
  Reference ref(u"password1", fp.data() + 6);
  auto key0 = ref.BlockKey(0);
  EXPECT_EQ(std::vector<uint8_t>(key0.begin(), key0.end()), FromHex("20bf32ddf540858c513744af0f24e03c"));

  std::vector<uint8_t> zeros(3000, 0);
  vcl::TMemoryStream src(Image(zeros));
  TXLSStream s;
  s.SetSourceStream(&src);
  s.OpenRead(u"");
  EXPECT_FALSE(s.VerifyPassword(fp.data(), u"password2"));
  EXPECT_FALSE(s.VerifyPassword(fp.data(), u"Password1"));
  EXPECT_TRUE(s.VerifyPassword(fp.data(), u"password1"));

  // Decryption of zero bytes shows the keystream of each stream position: in
  // one read across two block boundaries, after seeks forward and back, and
  // with bytes read in clear in between.
  std::vector<uint8_t> buf(3000);
  s.Seek(100, 0);
  ASSERT_TRUE(s.SetReadPassword(fp.data(), u"password1"));
  ASSERT_TRUE(s.Decrypting());
  ASSERT_EQ(s.Read(buf.data(), 2000), 2000);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 2000), ref.KeyStream(100, 2100));
  s.Seek(2500, 0);
  s.Read(buf.data(), 600);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 500), ref.KeyStream(2500, 3000));
  s.Seek(1020, 0);
  s.ReadUnencrypted(buf.data(), 3);
  s.Read(buf.data() + 3, 5);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 3), std::vector<uint8_t>(3, 0));
  EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 3, buf.begin() + 8), ref.KeyStream(1023, 1028));
  // A record that runs past the end is an error, also while decrypting.
  s.Seek(2990, 0);
  EXPECT_THROW(s.ReadRecordData(0x0042, buf.data(), 20), EXLSError);
  // Decrypt works on the bytes that end at the current position.
  std::vector<uint8_t> raw(10, 0);
  s.Seek(2048 + 10, 0);
  s.Decrypt(raw.data(), 10);
  EXPECT_EQ(raw, ref.KeyStream(2048, 2058));
}

TEST(XLSEncryptionTest, FilePassMessages) {
  auto good = KnownFilePass();
  auto withType = [&](uint16_t type, uint16_t major, uint16_t minor) {
    auto fp = good;
    fp[0] = static_cast<uint8_t>(type);
    fp[1] = static_cast<uint8_t>(type >> 8);
    fp[2] = static_cast<uint8_t>(major);
    fp[4] = static_cast<uint8_t>(minor);
    return fp;
  };
  TPasswordRequest none;
  TPasswordRequest empties = [](std::u16string& pw) { pw.clear(); };
  TPasswordRequest supplies = [](std::u16string& pw) { pw = u"password1"; };
  struct Case {
    std::vector<uint8_t> data;
    std::u16string password;
    TPasswordRequest handler;
    const char* message;  // nullptr: opens
  } cases[] = {
      {withType(0, 1, 1), u"password1", none, "File encrypted with non-standard key. French?"},
      {withType(2, 1, 1), u"password1", none, "Can not read file, unknown type of encryption."},
      // CryptoAPI versions and a cut record are unknown encryption, not a wrong password.
      {withType(1, 2, 2), u"password1", none, "Can not read file, unknown type of encryption."},
      {withType(1, 4, 2), u"password1", none, "Can not read file, unknown type of encryption."},
      {std::vector<uint8_t>(good.begin(), good.begin() + 30), u"password1", none,
       "Can not read file, unknown type of encryption."},
      {good, u"", none, "File is encrypted. Password required."},
      {good, u"password1", empties, "Password is missing."},
      {good, u"", empties, "Password is missing."},
      {good, u"password2", none, "Invalid password"},
      {good, u"password1", none, nullptr},
      {good, u"", supplies, nullptr},
      {good, u"wrong", supplies, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "opens");
    vcl::TMemoryStream src(Image(std::vector<uint8_t>(64, 0)));
    TXLSStream s;
    s.SetSourceStream(&src);
    s.OpenRead(u"");
    if (c.message) {
      try {
        ReadFilePass(s, c.data.data(), static_cast<int32_t>(c.data.size()), c.password, c.handler);
        ADD_FAILURE() << "no error";
      } catch (const EXLSError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
      EXPECT_FALSE(s.Decrypting());
    } else {
      ReadFilePass(s, c.data.data(), static_cast<int32_t>(c.data.size()), c.password, c.handler);
      EXPECT_TRUE(s.Decrypting());
    }
  }
  // An RC4 FILEPASS in an Excel 5 stream is no known encryption either.
  cfb::CompoundFile book;
  book.Root().CreateStream(u"Book").Data().assign(64, 0);
  vcl::TMemoryStream src(book.Save());
  TXLSStream s;
  s.SetSourceStream(&src);
  ASSERT_EQ(s.OpenRead(u""), xvExcel50);
  try {
    ReadFilePass(s, good.data(), static_cast<int32_t>(good.size()), u"password1", none);
    ADD_FAILURE() << "no error";
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Can not read file, unknown type of encryption.");
  }
}

// Passwords longer than 31 characters: files written elsewhere hash all of it,
// as this system's saves now do; its earlier saves hashed the first 31. Both
// open with the full password.
TEST(XLSEncryptionTest, LongPasswords) {
  const std::u16string full = u"abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40
  const std::u16string first31 = full.substr(0, 31);
  uint8_t salt[16], verifier[16];
  for (int i = 0; i < 16; ++i) salt[i] = static_cast<uint8_t>(i * 13), verifier[i] = static_cast<uint8_t>(200 - i);
  auto elsewhere = Reference(full, salt).FilePass(salt, verifier);
  auto cut = Reference(first31, salt).FilePass(salt, verifier);
  TXLSStream s;
  EXPECT_TRUE(s.VerifyPassword(elsewhere.data(), full));
  EXPECT_FALSE(s.VerifyPassword(elsewhere.data(), first31));
  EXPECT_TRUE(s.VerifyPassword(cut.data(), full));
  EXPECT_TRUE(s.VerifyPassword(cut.data(), first31));
  EXPECT_TRUE(s.VerifyPassword(cut.data(), first31 + u"something else"));
  EXPECT_FALSE(s.VerifyPassword(cut.data(), first31.substr(0, 30)));

  // What we write for a 40-character password is all of it: another program
  // opens the file with the password the user gave, not with a cut of it.
  TempDir tmp;
  std::vector<uint8_t> records;
  AddRecord(records, BIFFRECID_BOF, {0, 6, 5, 0});
  AddRecord(records, BIFFRECID_FILEPASS, std::vector<uint8_t>(54));
  AddRecord(records, 0x0042, {0xE4, 0x04});
  std::vector<uint8_t> clear = SaveEncrypted(tmp / "long.xls", records, full);
  auto wb = WorkbookOf(tmp / "long.xls");
  EXPECT_TRUE(s.VerifyPassword(wb.data() + 8 + 4, full));
  EXPECT_FALSE(s.VerifyPassword(wb.data() + 8 + 4, first31));
  EXPECT_TRUE(BlankFilePass(Msoffcrypto(tmp / "long.xls", "abcdefghijklmnopqrstuvwxyz0123456789ABCD", tmp), 8) ==
              BlankFilePass(clear, 8));

  // The longest password the format takes is 255 characters; a longer one is
  // refused with its length and the bound, and nothing is written for it.
  const std::u16string longest(255, u'p');
  SaveEncrypted(tmp / "longest.xls", records, longest);
  EXPECT_TRUE(s.VerifyPassword(WorkbookOf(tmp / "longest.xls").data() + 8 + 4, longest));
  TXLSStream w;
  w.OpenWrite(vcl::Utf8ToWide(tmp / "longer.xls"), xvExcel97);
  try {
    w.WriteFilePass(longest + u"p");
    ADD_FAILURE() << "a 256-character password was taken";
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "The password of 256 characters is longer than the 255 characters an encrypted workbook keeps");
  }
  w.Abandon();
}

// ---- Files of other programs ----------------------------------------------------

TEST(XLSEncryptionTest, LibreOfficeFilesDecryptAsMsoffcryptoDoes) {
  TempDir tmp;
  struct Case {
    const char* file;
    std::u16string password;
    const char* passwordUtf8;
  } cases[] = {{"lo-encrypted-blocks.xls", u"password1", "password1"},
               {"lo-encrypted-unicode.xls", u"Grüße€2026", "Grüße€2026"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string copy = tmp / c.file;
    coretest::WriteFile(copy, coretest::ReadFile(DataFile(c.file)));
    auto image = coretest::ReadFile(copy);
    Decrypted ours = ReadDecrypted(image, c.password);
    ASSERT_GT(ours.filePassAt, 0);
    std::vector<uint8_t> theirs = Msoffcrypto(copy, c.passwordUtf8, tmp);
    EXPECT_TRUE(BlankFilePass(ours.stream, ours.filePassAt) == BlankFilePass(theirs, ours.filePassAt));
    try {
      ReadDecrypted(image, u"password2");
      ADD_FAILURE() << "a wrong password opened the file";
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), "Invalid password");
    }
  }
  // The large one really spreads records over block boundaries.
  EXPECT_GT(RecordsCrossingBlocks(WorkbookOf(DataFile("lo-encrypted-blocks.xls"))), 10);
}

// A copy of LibreOffice's encrypted workbook, saved by us under another
// password: msoffcrypto-tool decrypts it to our clear stream, xlrd reads the
// same cells as from LibreOffice's own file, and LibreOffice opens it.
TEST(XLSEncryptionTest, OurSavesDecryptElsewhere) {
  TempDir tmp;
  std::string lo = tmp / "lo.xls";
  coretest::WriteFile(lo, coretest::ReadFile(DataFile("lo-encrypted-blocks.xls")));
  Decrypted source = ReadDecrypted(coretest::ReadFile(lo), u"password1");
  Msoffcrypto(lo, "password1", tmp);
  std::string expectedCells = XlrdCells(lo + ".clear");
  ASSERT_NE(expectedCells.find("row299"), std::string::npos) << expectedCells.substr(0, 500);

  std::string ours = tmp / "ours.xls";
  std::vector<uint8_t> clear = SaveEncrypted(ours, source.stream, u"Andere Wörter");
  std::vector<uint8_t> encrypted = WorkbookOf(ours);
  ASSERT_EQ(clear.size(), encrypted.size());

  std::vector<uint8_t> theirs = Msoffcrypto(ours, "Andere Wörter", tmp);
  EXPECT_TRUE(BlankFilePass(clear, source.filePassAt) == BlankFilePass(theirs, source.filePassAt));
  EXPECT_EQ(XlrdCells(ours + ".clear"), expectedCells);
  EXPECT_TRUE(ReadDecrypted(coretest::ReadFile(ours), u"Andere Wörter").stream == clear);

  // Headers, the clear records and BOUNDSHEET positions stay as written; other
  // bodies are changed.
  int clearBodies = 0, cipheredBodies = 0;
  for (size_t p = 0; p + 4 <= clear.size();) {
    uint16_t id = static_cast<uint16_t>(clear[p] | (clear[p + 1] << 8));
    size_t len = clear[p + 2] | (clear[p + 3] << 8);
    EXPECT_TRUE(std::equal(clear.begin() + p, clear.begin() + p + 4, encrypted.begin() + p));
    auto body = [&](const std::vector<uint8_t>& v, size_t from, size_t n) {
      return std::vector<uint8_t>(v.begin() + p + 4 + from, v.begin() + p + 4 + from + n);
    };
    if (TXLSStream::IsClearRecord(id)) {
      EXPECT_EQ(body(clear, 0, len), body(encrypted, 0, len)) << std::hex << id;
      ++clearBodies;
    } else if (id == BIFFRECID_BOUNDSHEET) {
      EXPECT_EQ(body(clear, 0, 4), body(encrypted, 0, 4));
      EXPECT_NE(body(clear, 4, len - 4), body(encrypted, 4, len - 4));
    } else if (len >= 4) {
      EXPECT_NE(body(clear, 0, len), body(encrypted, 0, len)) << std::hex << id;
      ++cipheredBodies;
    }
    p += 4 + len;
  }
  EXPECT_GE(clearBodies, 4);  // two BOFs, FILEPASS, INTERFACEHDR
  EXPECT_GT(cipheredBodies, 100);

  // Two saves of the same records get different salts and verifiers.
  SaveEncrypted(tmp / "again.xls", source.stream, u"Andere Wörter");
  auto again = WorkbookOf(tmp / "again.xls");
  size_t salt = static_cast<size_t>(source.filePassAt) + 4 + 6;
  EXPECT_NE(std::vector<uint8_t>(again.begin() + salt, again.begin() + salt + 48),
            std::vector<uint8_t>(encrypted.begin() + salt, encrypted.begin() + salt + 48));

  // LibreOffice: opens with the password, refuses a wrong one.
  std::string dump = RunShell("/usr/bin/python3 '" + coretest::SourceDir() +
                              "/engine/core/tests/LibreOfficePassword.py' dump '" + ours + "' 'Andere Wörter' 'Andere'");
  size_t second = dump.find("try 1\n");
  ASSERT_NE(second, std::string::npos) << dump.substr(0, 3000);
  std::string right = dump.substr(0, second), wrong = dump.substr(second);
  EXPECT_NE(right.find("0\t1\t0\trow001\n"), std::string::npos) << right.substr(0, 3000);
  EXPECT_NE(right.find("0\t299\t1\t2093\n"), std::string::npos);
  EXPECT_NE(right.find("0\t299\t2\tt299-t299-t299-"), std::string::npos);
  EXPECT_EQ(wrong, "try 1\nnot opened\n");
}

// A synthetic stream with the cases that break naive ciphers: a sheet BOF
// across a block boundary, a chart record whose low byte is that of a BOF,
// records of every clear kind, empty records, and a drawing group read in
// continue mode across its CONTINUE part.
TEST(XLSEncryptionTest, RecordsAcrossBlockBoundaries) {
  std::vector<uint8_t> s;
  AddRecord(s, BIFFRECID_BOF, {0, 6, 5, 0, 0xBB, 0x0D, 0xCC, 0x07, 0, 0, 0, 0, 0, 0, 0, 0});
  AddRecord(s, BIFFRECID_FILEPASS, std::vector<uint8_t>(54));
  AddRecord(s, 0x00E1, {0xB0, 0x04});                              // INTERFACEHDR
  AddRecord(s, 0x0194, std::vector<uint8_t>(28, 0x11));            // USREXCL
  AddRecord(s, 0x0195, std::vector<uint8_t>(20, 0x22));            // FILELOCK
  AddRecord(s, 0x0196, std::vector<uint8_t>(4, 0x33));             // RRDINFO
  AddRecord(s, 0x0138, std::vector<uint8_t>(16, 0x44));            // RRDHEAD
  AddRecord(s, BIFFRECID_BOUNDSHEET, {0x10, 0x27, 0, 0, 0, 0, 2, 0, 'S', '1'});
  AddRecord(s, 0x00E2, {});                                        // INTERFACEEND, empty
  // Drawing group: a full part and a CONTINUE.
  AddRecord(s, BIFFRECID_MSODRAWINGGROUP, coretest::Pattern(8224, 1));
  AddRecord(s, BIFFRECID_CONTINUE, coretest::Pattern(3000, 2));
  // Pad so that the next BOF's body straddles a block boundary.
  size_t bofBody = (s.size() / 1024 + 2) * 1024 - 8;
  AddRecord(s, 0x0012, std::vector<uint8_t>(bofBody - s.size() - 8, 0x55));
  AddRecord(s, BIFFRECID_BOF, {0, 6, 0x10, 0, 0xBB, 0x0D, 0xCC, 0x07, 0, 0, 0, 0, 6, 3, 0, 0});
  ASSERT_EQ(s.size() % 1024, 8u);  // the BOF body ran 8 bytes into the block
  AddRecord(s, 0x1009, std::vector<uint8_t>(20, 0x66));            // MARKERFORMAT
  AddRecord(s, 0x0203, coretest::Pattern(14, 3));
  AddRecord(s, 0x00FC, coretest::Pattern(8224, 4));
  AddRecord(s, BIFFRECID_EOF, {});

  TempDir tmp;
  std::string path = tmp / "synthetic.xls";
  std::vector<uint8_t> clear = SaveEncrypted(path, s, u"block");
  std::vector<uint8_t> enc = WorkbookOf(path);
  // The sheet BOF stays clear across the boundary; the chart record does not.
  size_t bofAt = (clear.size() > 0 ? bofBody - 4 : 0);
  EXPECT_TRUE(std::equal(enc.begin() + bofAt, enc.begin() + bofAt + 20, clear.begin() + bofAt));
  EXPECT_FALSE(std::equal(enc.begin() + bofAt + 24, enc.begin() + bofAt + 44, clear.begin() + bofAt + 24));

  std::vector<uint8_t> theirs = Msoffcrypto(path, "block", tmp);
  EXPECT_TRUE(BlankFilePass(clear, 20) == BlankFilePass(theirs, 20));
  EXPECT_TRUE(ReadDecrypted(coretest::ReadFile(path), u"block").stream == clear);

  // The drawing group joined in continue mode, decrypted part by part.
  vcl::TMemoryStream src(coretest::ReadFile(path));
  TXLSStream r;
  r.SetSourceStream(&src);
  r.OpenRead(u"");
  TBIFFHeader h;
  std::vector<uint8_t> buf(54);
  r.ReadHeader(h);
  r.ReadUnencrypted(buf.data(), h.Length);
  r.ReadHeader(h);
  r.ReadData(buf.data(), h.Length);
  ReadFilePass(r, buf.data(), h.Length, u"", [](std::u16string& pw) { pw = u"block"; });
  while (r.ReadHeader(h) == 4 && h.RecID != BIFFRECID_MSODRAWINGGROUP) r.Seek(h.Length, 1);
  std::vector<uint8_t> group(8224 + 3000);
  r.BeginContinue();
  EXPECT_EQ(r.Read(group.data(), 5000), 5000);
  EXPECT_EQ(r.Read(group.data() + 5000, 6224), 6224);
  r.EndContinue();
  auto p1 = coretest::Pattern(8224, 1), p2 = coretest::Pattern(3000, 2);
  p1.insert(p1.end(), p2.begin(), p2.end());
  EXPECT_TRUE(group == p1);
}

TEST(XLSEncryptionTest, PasswordsOnlyInExcel97) {
  EXPECT_NO_THROW(CheckWritePassword(xvExcel50, u""));
  EXPECT_NO_THROW(CheckWritePassword(xvExcel97, u"pw"));
  for (TExcelVersion v : {xvExcel21, xvExcel30, xvExcel40, xvExcel50})
    EXPECT_THROW(CheckWritePassword(v, u"pw"), EXLSError);

  // The stream refuses too, and the refused save leaves an existing file alone.
  TempDir tmp;
  std::string path = tmp / "old.xls";
  coretest::WriteText(path, "old contents");
  {
    TXLSStream w;
    w.OpenWrite(vcl::Utf8ToWide(path), xvExcel50);
    w.WriteRecord("\0\x06\x05\0", BIFFRECID_BOF, 4);
    EXPECT_THROW(w.WriteFilePass(u"pw"), EXLSError);
    EXPECT_THROW(w.EncryptStream(), EXLSError);
    w.Abandon();
  }
  EXPECT_EQ(coretest::ReadFile(path).size(), 12u);

  // An Excel 97 stream without FILEPASS is never left in clear as if encrypted.
  TXLSStream w;
  w.OpenWrite(vcl::Utf8ToWide(tmp / "nofilepass.xls"), xvExcel97);
  uint8_t fp[54] = {1, 0, 1, 0, 1, 0};
  w.MakeFilePass(fp, u"pw");
  w.WriteRecord("\0\x06\x05\0", BIFFRECID_BOF, 4);
  w.WriteRecord("abcd", 0x0042, 4);
  try {
    w.EncryptStream();
    ADD_FAILURE();
  } catch (const EXLSError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("[int] ", 0), 0u);
  }
  w.Abandon();
}
