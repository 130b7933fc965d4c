#ifndef OPTIONTEXT_H
#define OPTIONTEXT_H

#include <QString>
#include <QStringList>

// Why brevanto-cli refuses its arguments, before it reads any file.
namespace OptionText {

enum class Refusal {
    NoCommand,
    UnknownCommand, // the command
    // Any command. `values`: what was given.
    MissingValue,  // the arguments
    UnknownOption, // the option as given, with its dashes
    ExtraArgument, // the argument
    Empty,         // the flag
    // generate
    NoTemplate,
    NoList,
    Quality,
    Jobs,
    LinesWithShard,
    LinesForm,
    ShardForm,
    ZipNeedsName,
    // send
    PasswordArgument, // the variable
    BatchWithList,
    BatchWithColumns,
    BatchNeedsFolder,
    NoCertificates,
    NoListBeside, // the folder
    NoHost,
    Security,
    PlainTextElsewhere,
    Port,
    NoAuthorityFile, // the file
    BadSender,       // the address
    NoSender,
    BodyUnreadable, // the file
    Attach,
    Rate,
    PerDay,
    PasswordFileUnreadable, // the file
    NoPassword,             // the variable
    // Column arguments; the flag first.
    ColumnFromOne,    // flag, value
    NameNeedsColumn,  // flag
    SingleColumn,     // flag, value
    BadColumn,        // flag
    NoHeaderForLabel, // flag, label
    NoSuchLabel,      // flag, label
    ColumnPastEnd,    // flag, column, columns of the list
    // Page 2's choices on the command line.
    HeaderRowForm,     // the value
    HeaderTwice,       // --header-row with --no-header
    HeaderPastEnd,     // the row, lines of the list
    TableEndForm,      // the value
    TableEndPastEnd,   // the row, lines of the list
    OmitForm,          // the value
    OmitRowsForm,      // the value
    ChoicesUnreadable, // the record, why
    ChoicesOtherList,  // the record, the list
};

QString refusal(Refusal refusal, const QStringList &values = {});

} // namespace OptionText

#endif // OPTIONTEXT_H
