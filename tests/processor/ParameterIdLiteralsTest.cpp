#include "processor/ParameterTable.h"
#include "support/TestPaths.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace sorbel;

// Code names a parameter through the constants of processor/ParameterIds.h. An ID spelt out
// again elsewhere can drift from the table, and a misspelt one silently reads a fallback value:
// the source tree is scanned for string literals that are, or look like, parameter IDs.
namespace
{
struct Literal
{
    std::string text;
    int line = 0;
};

// The string literals of C++ source outside comments and character literals (raw strings
// included), with the line each starts on.
std::vector<Literal> codeStringLiterals (const std::string& source)
{
    std::vector<Literal> literals;
    int line = 1;
    const auto n = source.size();
    auto isIdentifierChar = [] (char c) { return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_'; };

    for (size_t i = 0; i < n;)
    {
        const char c = source[i];
        if (c == '\n')
        {
            ++line;
            ++i;
        }
        else if (source.compare (i, 2, "//") == 0)
        {
            i = source.find ('\n', i);
            if (i == std::string::npos)
                i = n;
        }
        else if (source.compare (i, 2, "/*") == 0)
        {
            const auto end = source.find ("*/", i + 2);
            const auto stop = end == std::string::npos ? n : end + 2;
            for (; i < stop; ++i)
                line += source[i] == '\n' ? 1 : 0;
        }
        else if (c == 'R' && i + 1 < n && source[i + 1] == '"' && (i == 0 || ! isIdentifierChar (source[i - 1])))
        {
            const auto open = source.find ('(', i + 2);
            if (open == std::string::npos)
                break;
            const auto closing = ")" + source.substr (i + 2, open - i - 2) + "\"";
            const auto end = source.find (closing, open + 1);
            const auto stop = end == std::string::npos ? n : end + closing.size();
            literals.push_back ({ source.substr (open + 1, (end == std::string::npos ? n : end) - open - 1), line });
            for (; i < stop; ++i)
                line += source[i] == '\n' ? 1 : 0;
        }
        else if (c == '"' || c == '\'')
        {
            Literal literal { {}, line };
            for (++i; i < n && source[i] != c && source[i] != '\n'; ++i)
            {
                if (source[i] == '\\' && i + 1 < n)
                    literal.text += source[i++];
                literal.text += source[i];
            }
            ++i;
            if (c == '"')
                literals.push_back (literal);
        }
        else
        {
            ++i;
        }
    }
    return literals;
}

struct KnownIds
{
    std::set<std::string> ids, stems, prefixes;
};

// From the parameter table: every ID, the stems of the per-band IDs (an ID less its band digit)
// and the words before the first underscore, which make a text look like an ID.
KnownIds knownIds()
{
    KnownIds known;
    for (const auto& row : sorbel::params::table)
    {
        const std::string id (row.id);
        known.ids.insert (id);
        if (juce::CharacterFunctions::isDigit (id.back()))
            known.stems.insert (id.substr (0, id.size() - 1));
        known.prefixes.insert (id.substr (0, id.find ('_')));
    }
    return known;
}

// "word_rest" with a known first word, lower-case letters, digits and underscores, not ending in
// an underscore ("sat_" is a prefix, not an ID).
bool looksLikeAnId (const std::string& text, const KnownIds& known)
{
    const auto underscore = text.find ('_');
    if (underscore == std::string::npos || underscore == 0 || text.back() == '_')
        return false;
    for (const char c : text)
        if (! ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return known.prefixes.count (text.substr (0, underscore)) > 0;
}

// What is wrong with the literals of one file, one message each.
std::vector<std::string> findingsIn (const std::string& source, const std::string& fileName, const KnownIds& known)
{
    std::vector<std::string> findings;
    for (const auto& literal : codeStringLiterals (source))
    {
        const auto where = fileName + ":" + std::to_string (literal.line) + " \"" + literal.text + "\"";
        if (known.ids.count (literal.text) > 0 || known.stems.count (literal.text) > 0)
            findings.push_back (where + ": a parameter ID spelt out; name it through pid::");
        else if (looksLikeAnId (literal.text, known))
            findings.push_back (where + ": looks like a parameter ID but names none");
    }
    return findings;
}

TEST (ParameterIdLiterals, TheScannerFindsIdsAndLookAlikesInCodeAndNothingInComments)
{
    const auto known = knownIds();
    struct Case
    {
        const char* source;
        size_t findings;
    };
    const Case cases[] = {
        { "param (pid::eqModel);", 0 },
        { "param (\"eq_model\");", 1 },
        { "bandId (\"eq_freq\", band);", 1 },         // a per-band stem
        { "param (\"eq_modle\");", 1 },               // a typo
        { "x = R\"(lim_mode)\";", 1 },
        { "// reads \"eq_model\"\n/* and \"lim_mode\" */", 0 },
        { "marker.startsWith (\"sat_\"); label = \"LC\"; key = \"uiViewState\";", 0 },
        { "c = '\"'; s = \"eq_model\";", 1 },       // a quote character does not open a string
        { "s = \"a \\\" eq_model\";", 0 },          // an escaped quote does not end one
    };
    for (const auto& testCase : cases)
        EXPECT_EQ (findingsIn (testCase.source, "case", known).size(), testCase.findings) << testCase.source;
}

TEST (ParameterIdLiterals, NoSourceFileSpellsOutAParameterIdOrOneThatIsNone)
{
    const auto known = knownIds();
    ASSERT_EQ (known.ids.size(), static_cast<size_t> (sorbel::params::numParameters));

    const juce::File sourceRoot (sorbel::test::sourceFolder());
    const auto idFile = sourceRoot.getChildFile ("processor/ParameterIds.h");
    ASSERT_TRUE (idFile.existsAsFile());

    // The constants' own file holds every ID: the scanner must see them all there.
    const auto inTable = findingsIn (idFile.loadFileAsString().toStdString(), "ParameterIds.h", known);
    EXPECT_EQ (inTable.size(), known.ids.size() + known.stems.size());

    std::vector<std::string> findings;
    int scanned = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (sourceRoot, true, "*.h;*.cpp", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        if (file == idFile)
            continue;
        ++scanned;
        const auto found = findingsIn (file.loadFileAsString().toStdString(),
                                       file.getRelativePathFrom (sourceRoot).toStdString(), known);
        findings.insert (findings.end(), found.begin(), found.end());
    }

    EXPECT_GT (scanned, 100);
    std::string report;
    for (const auto& finding : findings)
        report += finding + "\n";
    EXPECT_TRUE (findings.empty()) << report;
}
} // namespace
