/*
 * Invents the contents of certificates: a heading and labelled values picked from word lists or
 * composed digit by digit. make_sample chooses the set of fields by kind and fills them through
 * the small helpers, which draw from the caller's generator by way of pick. That generator is the
 * only state they share, so adding, removing or reordering a draw changes the values that follow
 * for the same seed.
 */
#include "doc_samples.hpp"

#include <array>
#include <cstdio>

namespace docgen {
namespace {

// The list must not be empty: an upper bound of -1 would make the span in pick wrap to 0 and the
// remainder divide by zero.
template <class List>
const char* one_of(Rng& rng, const List& list) {
  return list[static_cast<size_t>(pick(rng, 0, static_cast<int64_t>(std::size(list)) - 1))];
}

// Built as text rather than from one large number, so leading zeros survive and any length works.
std::string digits(Rng& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(rng, 0, 9));
  return s;
}

std::string two(int64_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(v));
  return buf;
}

constexpr std::array kSurnames = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                  "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗",
                                  "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹"};
constexpr std::array kGiven = {"伟", "芳", "娜", "秀", "敏", "静", "丽", "强", "磊", "军",
                               "洋", "勇", "艳", "杰", "娟", "涛", "明", "超", "霞", "平",
                               "刚", "桂", "英", "华", "建", "国", "文", "玉", "兰", "红",
                               "志", "新", "海", "春", "晓", "东", "云", "鹏", "宇", "欣"};
constexpr std::array kEthnic = {"汉族", "回族",   "满族",   "壮族", "苗族",
                                "藏族", "蒙古族", "土家族", "彝族", "朝鲜族"};
constexpr std::array kProvinces = {"北京", "上海", "天津", "重庆", "广东", "江苏", "浙江",
                                   "山东", "河南", "四川", "湖北", "湖南", "福建", "安徽",
                                   "河北", "陕西", "辽宁", "江西", "云南", "山西"};
constexpr std::array kCities = {"北京市朝阳区", "上海市浦东新区", "广州市天河区", "深圳市南山区",
                                "杭州市西湖区", "南京市鼓楼区",   "成都市武侯区", "武汉市洪山区",
                                "西安市雁塔区", "长沙市岳麓区",   "天津市河西区", "重庆市渝中区"};
constexpr std::array kStreets = {"人民路", "建设路", "中山路", "解放路", "和平街", "新华路",
                                 "文化路", "长江路", "青年路", "光明街", "东风路", "学院路"};
constexpr std::array kSchools = {"北京大学", "清华大学", "复旦大学", "浙江大学",
                                 "南京大学", "武汉大学", "中山大学", "四川大学",
                                 "山东大学", "厦门大学", "同济大学", "南开大学"};
constexpr std::array kMajors = {
    "计算机科学与技术", "软件工程", "电子信息工程", "会计学", "法学",           "英语",
    "机械工程",         "土木工程", "临床医学",     "金融学", "数学与应用数学", "汉语言文学"};
constexpr std::array kQualifications = {"软件设计师", "会计师", "经济师",     "教师资格",
                                        "建造师",     "统计师", "网络工程师", "审计师"};
constexpr std::array kIssuers = {"人力资源和社会保障部", "工业和信息化部", "财政部", "教育部",
                                 "住房和城乡建设部",     "国家统计局"};
constexpr std::array kLevels = {"初级", "中级", "高级", "特级"};
constexpr std::array kDegrees = {"专科", "本科", "硕士", "博士"};
constexpr std::array kLicenceClasses = {"C1", "C2", "A1", "A2", "A3", "B1", "B2"};

// The given characters are drawn independently, so the same one can appear twice; a name has two
// or three characters in total.
std::string person_name(Rng& rng) {
  std::string n = one_of(rng, kSurnames);
  const int64_t given = pick(rng, 1, 2);
  for (int64_t i = 0; i < given; ++i) n += one_of(rng, kGiven);
  return n;
}

struct Date {
  int64_t y, m, d;
};

// Days stop at 28 so that every month and year gives a real date without a calendar check.
Date random_date(Rng& rng, int64_t from_year, int64_t to_year) {
  return {pick(rng, from_year, to_year), pick(rng, 1, 12), pick(rng, 1, 28)};
}

// "1990年3月7日" on identity documents, "1990-03-07" or "1990.03.07" elsewhere.
std::string date_text(Rng& rng, const Date& d) {
  // The form is drawn anew on each call; only the first one leaves month and day without a leading
  // zero.
  switch (pick(rng, 0, 2)) {
    case 0:
      return std::to_string(d.y) + "年" + std::to_string(d.m) + "月" + std::to_string(d.d) + "日";
    case 1: return std::to_string(d.y) + "-" + two(d.m) + "-" + two(d.d);
    default: return std::to_string(d.y) + "." + two(d.m) + "." + two(d.d);
  }
}

// The end repeats the start's month and day 10 or 20 years on: 2015.03.07 with 20 years gives
// 2015.03.07-2035.03.07. No start falls on 29 February, so the end date exists too.
std::string validity(Rng& rng) {
  const Date from = random_date(rng, 2010, 2024);
  const int64_t years = pick(rng, 0, 1) ? 10 : 20;
  return std::to_string(from.y) + "." + two(from.m) + "." + two(from.d) + "-" +
         std::to_string(from.y + years) + "." + two(from.m) + "." + two(from.d);
}

std::string id_number(Rng& rng) {
  // Six digits, a year, a month, a day and three digits make 17 characters. The date is drawn
  // here, so it does not match the birth date printed on the same card.
  std::string s = digits(rng, 6) + std::to_string(pick(rng, 1960, 2005)) + two(pick(rng, 1, 12)) +
                  two(pick(rng, 1, 28)) + digits(rng, 3);
  // The 18th character is drawn, not computed from the other 17: X comes up about once in eleven,
  // and any other outcome costs a second draw for the digit.
  s += pick(rng, 0, 10) == 10 ? std::string("X") : digits(rng, 1);
  return s;
}

std::string address(Rng& rng) {
  return std::string(one_of(rng, kCities)) + one_of(rng, kStreets) +
         std::to_string(pick(rng, 1, 299)) + "号";
}

// "北京市公安局朝阳区分局": the city's police bureau and the district's branch.
std::string issuing_authority(Rng& rng) {
  const std::string city_and_district = one_of(rng, kCities);
  // Each of these characters takes three bytes in UTF-8, and substr counts bytes. A city of
  // another length added to kCities would be split in the wrong place.
  constexpr size_t kCityBytes = 9;  // every city in kCities has three characters
  return city_and_district.substr(0, kCityBytes) + "公安局" + city_and_district.substr(kCityBytes) +
         "分局";
}

}  // namespace

int64_t pick(Rng& rng, int64_t lo, int64_t hi) {
  // Needs lo <= hi. For 1 to 12 the span is 12 and the remainder 0 to 11, so both ends can occur.
  // The standard fixes the output of mt19937_64 but not the algorithm of
  // std::uniform_int_distribution, so a plain remainder is what keeps results equal across
  // libraries.
  const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
  return lo + static_cast<int64_t>(rng() % span);
}

DocSample make_sample(Rng& rng, int kind) {
  DocSample s;
  switch (kind) {
    case 0:
      s.type_name = "身份证";
      s.title = "中华人民共和国居民身份证";
      s.has_photo = true;
      // Braced initialisers are evaluated left to right, so the draws follow the print order.
      // Entries with three strings print the second as the label while the first stays the field's
      // name.
      s.fields = {{"姓名", person_name(rng)},
                  {"性别", pick(rng, 0, 1) ? "男" : "女"},
                  {"民族", one_of(rng, kEthnic)},
                  {"出生日期", "出生", date_text(rng, random_date(rng, 1960, 2005))},
                  {"住址", address(rng)},
                  {"身份证号", "公民身份号码", id_number(rng)}};
      break;
    case 1:
      s.type_name = "护照";
      s.title = "中华人民共和国护照";
      s.has_photo = true;
      s.fields = {{"姓名", person_name(rng)},
                  {"护照号", std::string(pick(rng, 0, 1) ? "E" : "G") + digits(rng, 8)},
                  {"国籍", "中国"},
                  {"出生日期", date_text(rng, random_date(rng, 1960, 2005))},
                  {"签发地", one_of(rng, kProvinces)},
                  {"有效期", validity(rng)}};
      break;
    case 2:
      s.type_name = "驾照";
      s.title = "中华人民共和国机动车驾驶证";
      s.has_photo = true;
      // The licence number takes the same 18-character form as an identity number, but is drawn
      // separately.
      s.fields = {{"姓名", person_name(rng)},
                  {"驾照类型", one_of(rng, kLicenceClasses)},
                  {"驾照号", id_number(rng)},
                  {"有效期", validity(rng)},
                  {"签发地", one_of(rng, kProvinces)}};
      break;
    case 3:
      s.type_name = "学历证书";
      s.title = "毕业证书";
      s.fields = {{"姓名", person_name(rng)},
                  {"学校", one_of(rng, kSchools)},
                  {"专业", one_of(rng, kMajors)},
                  {"学历层次", one_of(rng, kDegrees)},
                  {"毕业日期", date_text(rng, random_date(rng, 1990, 2024))},
                  {"证书编号", digits(rng, 17)}};
      break;
    case 4:
      s.type_name = "职业资格证";
      s.title = "职业资格证书";
      s.fields = {{"姓名", person_name(rng)},          {"资格名称", one_of(rng, kQualifications)},
                  {"等级", one_of(rng, kLevels)},      {"证书编号", digits(rng, 15)},
                  {"发证机构", one_of(rng, kIssuers)}, {"有效期", validity(rng)}};
      break;
    // Any kind outside 0 to 4 lands here. Type name and title equal those of kind 0, so only the
    // fields and the absent photo tell the two sides apart.
    default:
      s.type_name = "身份证";
      s.title = "中华人民共和国居民身份证";
      s.fields = {{"签发机关", issuing_authority(rng)}, {"有效期", "有效期限", validity(rng)}};
      break;
  }
  return s;
}

}  // namespace docgen
