/*
 * Shows a saved file as text, whether receipt, run record or calibration report. run_show reads it
 * once, tells its kind from the content and not from its name, and sends it through that kind's
 * reader and renderer, wrapped to the width.
 */
#include "kovel/commands/show.h"

#include <algorithm>

#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/render/receipt.h"
#include "kovel/render/report_text.h"
#include "kovel/render/run_text.h"
#include "kovel/report/solver_run.h"
#include "kovel/report/audit.h"
#include "kovel/report/read.h"
#include "kovel/text/wrap.h"
#include "platform/files.h"

int run_show(const std::string& file, std::size_t width) {
  // The kind is not known until the text is read, so the larger of the two size limits applies.
  const platform::FileText f = platform::read_regular(file, std::max(REPORT_MAX_BYTES, SOLVER_RUN_MAX_BYTES));
  if (!f.text) {
    complain(shown_path(file) + ": " + read_error_message(*f.error, std::max(REPORT_MAX_BYTES, SOLVER_RUN_MAX_BYTES)));
    return EXIT_FAILED;
  }
  // A receipt is read by its own strict reader, which tells one changed
  // since compare wrote it.
  if (is_receipt(*f.text)) {
    const auto receipt = read_receipt(*f.text);
    if (const std::string* problem = std::get_if<std::string>(&receipt)) {
      complain(shown_path(file) + ": " + *problem);
      return EXIT_FAILED;
    }
    return write_out(wrap_lines(receipt_shown(file, std::get<Receipt>(receipt)), width)) ? 0 : EXIT_FAILED;
  }
  // A run's record is shown as one; anything else is read as a report.
  if (is_solver_run(*f.text)) {
    const auto run = read_solver_run(*f.text);
    if (const std::string* problem = std::get_if<std::string>(&run)) {
      complain(shown_path(file) + ": " + *problem);
      return EXIT_FAILED;
    }
    return write_out(wrap_lines(solver_run_text(file, std::get<SolverRun>(run)), width)) ? 0 : EXIT_FAILED;
  }
  // The last resort: a file of no known kind ends here with check_report's error.
  CheckedReport checked = check_report(*f.text);
  if (!checked.report) {
    complain(shown_path(file) + ": " + checked.error);
    return EXIT_FAILED;
  }
  // The audit serves twice: for the check on unstated warnings and for the text shown.
  const Audit a = audit(*checked.report);
  int status = 0;
  if (!a.unstated.empty()) {
    complain(shown_path(file) + ": the report leaves out warnings that its own runs, machine and "
                                "build imply");
    // The report is still shown after this complaint, but the status stays failed even when the
    // writing succeeds.
    status = EXIT_FAILED;
  }
  if (!write_out(wrap_lines(report_text(file, *checked.report, a), width))) status = EXIT_FAILED;
  return status;
}
