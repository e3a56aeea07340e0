#include <gtest/gtest.h>

#include "PrivateFolder.h"
#include "product/ProductTestUtils.h"

#include <functional>

namespace
{
using namespace quorler::test;

// A NaN or infinite value from outside is read as if the parameter were left out: a host state or a
// .drevel file replaces the whole setting, so the parameter takes its default, as every parameter
// they leave out does; pasted text changes only what it names, so the parameter keeps its value.
// Each reader gets the value beside one finite setting that shows the text was read at all.
class NonFiniteOutsideValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = createPrivateFolder ("quorler-non-finite");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    static juce::MemoryBlock binaryState (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }

    float input() { return product.getParameterTree().getRawParameterValue ("input")->load(); }
    float productMix() { return product.getParameterTree().getRawParameterValue ("mix")->load(); }

    float enginePlain (const char* id)
    {
        auto* parameter = engine.parameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    juce::File folder;
    QuorlerProcessor product;
    drevelry::DrevelProcessor engine { 0, 0 };
};

TEST_F (NonFiniteOutsideValues, HostStatesAndFilesGiveTheDefaultPastedTextKeepsTheValue)
{
    constexpr float productInput = 7.52f, productInputDefault = 0.0f;
    constexpr float boomAmount = 0.12f, boomAmountDefault = 0.5f;
    struct Reader
    {
        const char* name;
        std::function<void (const juce::String& boomOrInputLine)> load;
        std::function<float()> value, finiteSetting;
        float earlier, outcome;
    };
    const Reader readers[] {
        { "product host state",
          [this] (const juce::String& line)
          {
              const auto state = binaryState ("<QUORLER stateVersion=\"0.7.2\" leverTouched=\"1\">"
                                              + line.replace ("ID", "input") + "<PARAM id=\"mix\" value=\"0.5\"/></QUORLER>");
              product.setStateInformation (state.getData(), (int) state.getSize());
          },
          [this] { return input(); }, [this] { return productMix(); }, productInput, productInputDefault },
        { "engine host state",
          [this] (const juce::String& line)
          {
              const auto state = binaryState ("<DREVEL>" + line.replace ("ID", "boom_amt") + "<PARAM id=\"mix\" value=\"0.5\"/></DREVEL>");
              engine.setStateInformation (state.getData(), (int) state.getSize());
          },
          [this] { return enginePlain ("boom_amt"); }, [this] { return enginePlain ("mix"); }, boomAmount, boomAmountDefault },
        { ".drevel file",
          [this] (const juce::String& line)
          {
              const auto file = folder.getChildFile ("Value.drevel");
              ASSERT_TRUE (file.replaceWithText ("# Drevelry state\r\nmix = 0.5\r\n" + line.replace ("ID", "boom_amt") + "\r\n"));
              ASSERT_EQ (engine.loadDrevelFile (file), drevelry::FileReadOutcome::read);
          },
          [this] { return enginePlain ("boom_amt"); }, [this] { return enginePlain ("mix"); }, boomAmount, boomAmountDefault },
        { "pasted text",
          [this] (const juce::String& line) { engine.pasteStateText ("mix = 0.5\n" + line.replace ("ID", "boom_amt") + "\n"); },
          [this] { return enginePlain ("boom_amt"); }, [this] { return enginePlain ("mix"); }, boomAmount, boomAmount },
    };

    // The same value as a state's parameter and as a line of state text; an empty value: left out.
    const auto lineFor = [] (const char* reader, const juce::String& value)
    {
        if (value.isEmpty())
            return juce::String();
        return juce::String (reader).endsWith ("host state") ? "<PARAM id=\"ID\" value=\"" + value + "\"/>" : "ID = " + value;
    };

    for (const auto& reader : readers)
        for (const juce::String value : { "nan", "inf", "-inf", "" })
        {
            setParameter (product, "input", productInput);
            setParameter (product, "mix", 0.8f);
            drevelry::test::setParameter (engine, "boom_amt", boomAmount);
            drevelry::test::setParameter (engine, "mix", 0.8f);
            ASSERT_FLOAT_EQ (reader.value(), reader.earlier) << reader.name;

            reader.load (lineFor (reader.name, value));
            const auto label = juce::String (reader.name) + ", " + (value.isEmpty() ? "left out" : value);
            EXPECT_FLOAT_EQ (reader.finiteSetting(), 0.5f) << label;
            EXPECT_FLOAT_EQ (reader.value(), reader.outcome) << label;
        }
}

} // namespace
