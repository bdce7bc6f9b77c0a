/*
 * Builds byte templates with fields in them and prints them as paged reports. Put, Blanks and
 * Repeat grow a band, Field marks slices of it, and Set or Fill decide what those slices show when
 * Render hands over the bytes. BandPrinter sends rendered bands to a print job, which exists only
 * from the first Open on, and breaks pages by comparing lines_used_ with the page length. The
 * order of counter updates and rendering matters throughout, because fill callbacks may read the
 * counters.
 */
#include "services/printer/bands.h"

#include <algorithm>
#include <utility>

#include "services/platform/before_wait.h"

namespace numbrook {

// ---- bands -----------------------------------------------------------------

Band& Band::Put(std::string_view bytes) {
  bytes_.append(bytes);
  line_feeds_ += static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
  return *this;
}

Band& Band::Blanks(int count) { return Repeat(' ', count); }

Band& Band::Repeat(char byte, int count) {
  if (count > 0) Put(std::string(static_cast<std::size_t>(count), byte));
  return *this;
}

Band::FieldId Band::Field(int column, int width) {
  if (column < 1 || width < 1) return kNoField;
  // Columns count from the byte after the last CR, so after "\r\n" column 1 is the LF itself. With
  // "ab\r" and ten blanks, Field(8, 3) takes offsets 10 to 12.
  std::size_t cr = bytes_.rfind('\r');
  std::size_t line_start = cr == std::string::npos ? 0 : cr + 1;
  std::size_t offset = line_start + static_cast<std::size_t>(column - 1);
  std::size_t end = offset + static_cast<std::size_t>(width);
  if (end > bytes_.size()) return kNoField;
  if (bytes_.find_first_of("\r\n\f", offset) < end) return kNoField;
  fields_.push_back(Slot{offset, static_cast<std::size_t>(width), nullptr});
  return static_cast<FieldId>(fields_.size() - 1);
}

// Replaces exactly slot.width bytes, so the offsets of other fields hold: at width 5, "ab" gets
// three blanks and "abcdefg" becomes "abcde". The text should hold no LF, since line feeds are
// counted only in Put.
void Band::Store(const Slot& slot, std::string_view text) {
  std::size_t n = std::min(text.size(), slot.width);
  bytes_.replace(slot.offset, n, text.substr(0, n));
  bytes_.replace(slot.offset + n, slot.width - n, slot.width - n, ' ');
}

void Band::Set(FieldId field, std::string_view text) {
  if (field < 0 || static_cast<std::size_t>(field) >= fields_.size()) return;
  Slot& slot = fields_[static_cast<std::size_t>(field)];
  slot.fill = nullptr;
  Store(slot, text);
}

void Band::Fill(FieldId field, std::function<std::string()> fill) {
  if (field < 0 || static_cast<std::size_t>(field) >= fields_.size()) return;
  fields_[static_cast<std::size_t>(field)].fill = std::move(fill);
}

const std::string& Band::Render() {
  // Fields are filled in the order declared, so where two overlap the later one wins.
  for (const Slot& slot : fields_) {
    if (slot.fill) Store(slot, slot.fill());
  }
  return bytes_;
}

// ---- reports ---------------------------------------------------------------

BandPrinter::BandPrinter(BandLayout layout, std::unique_ptr<Counter> page,
                         std::unique_ptr<Counter> line, Printer* printer,
                         std::optional<DeviceHooks> hooks, PrintJob* shared)
    : layout_(layout),
      page_(std::move(page)),
      line_(std::move(line)),
      printer_(printer),
      hooks_(std::move(hooks)),
      shared_(shared) {}

BandPrinter::~BandPrinter() {
  if (open_) Close();
}

const std::string& BandPrinter::error_text() const {
  // The caller gets a reference, so the empty text must outlive the call.
  static const std::string none;
  return job_ != nullptr ? job_->error_text() : none;
}

void BandPrinter::Open() {
  if (open_) Close();
  if (shared_ != nullptr) {
    job_ = shared_;
  } else {
    Printer& printer = printer_ != nullptr ? *printer_ : InstalledPrinter();
    own_ = std::make_unique<PrintJob>(printer, hooks_ ? *hooks_ : InstalledDeviceHooks());
    job_ = own_.get();
  }
  job_->Take();
  open_ = true;
  page_->Set(0);
  line_->Set(1);
  PrintHeader();
  // Header lines are not body lines, so the count starts after the header.
  lines_used_ = 0;
}

void BandPrinter::Print(Band& band) {
  if (!open_) return;
  int lines = band.line_feeds();
  // Without the test of lines_used_, a band taller than the page would end a page that is still
  // empty. At length 42 with 41 used, a band of 2 lines breaks the page.
  if (layout_.page_length > 0 && lines > 0 && lines_used_ > 0 &&
      lines_used_ + lines > layout_.page_length) {
    PrintFooter();
    PrintHeader();
    lines_used_ = 0;
  }
  // Rendered after any page break, so its callbacks see the new page's counters.
  Send(band.Render());
  lines_used_ += lines;
  line_->Set(line_->Get() + lines);
}

void BandPrinter::Close() {
  if (!open_) return;
  PrintFooter();
  open_ = false;
  // The ended job stays in own_, so its error can still be read until the next Open replaces it.
  if (own_ != nullptr) own_->End();
}

void BandPrinter::PrintHeader() {
  if (layout_.header == nullptr) return;
  // Raised before Render, so a header showing the page number shows the new one.
  page_->Set(page_->Get() + 1);
  line_->Set(1);
  Send(layout_.header->Render());
  line_->Set(layout_.header->line_feeds() + 1);
}

void BandPrinter::PrintFooter() {
  // Without a footer no filler goes out either.
  if (layout_.footer == nullptr) return;
  // A page overfilled by a band taller than the page gets no filler.
  int filler = std::max(0, layout_.page_length - lines_used_);
  filler_.assign(1, '\r');
  filler_.append(static_cast<std::size_t>(filler), '\n');
  // At length 42 with 40 lines used, this follows one CR and two LFs. The line counter does not
  // yet include the filler when the footer's callbacks run.
  filler_.append(layout_.footer->Render());
  Send(filler_);
  lines_used_ += filler + layout_.footer->line_feeds();
  line_->Set(line_->Get() + filler + layout_.footer->line_feeds());
}

void BandPrinter::Send(std::string_view bytes) { job_->Send(bytes); }

}  // namespace numbrook
